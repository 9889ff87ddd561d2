// Dynamic array of the host class library: a std::vector with the host's names.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <vector>

#include <pcl/Defs.h>

namespace pcl {

// Publicly derives from std::vector, so every vector member and standard algorithm works on it;
// the capitalised members below are thin aliases that add no checks.
template <class T>
class Array : public std::vector<T> {
public:
  using std::vector<T>::vector;
  Array() = default;
  Array(const std::vector<T>& v) : std::vector<T>(v) {}
  // Takes over the vector's buffer instead of copying its elements.
  Array(std::vector<T>&& v) : std::vector<T>(std::move(v)) {}

  size_type Length() const { return this->size(); }
  bool IsEmpty() const { return this->empty(); }
  void Add(const T& item) { this->push_back(item); }
  void Add(T&& item) { this->push_back(std::move(item)); }
  void Add(const Array& other) { this->insert(this->end(), other.begin(), other.end()); }
  void Clear() { this->clear(); }
  // First and Last require a non-empty array, since front() and back() on an empty vector are
  // undefined.
  T& First() { return this->front(); }
  const T& First() const { return this->front(); }
  T& Last() { return this->back(); }
  const T& Last() const { return this->back(); }
  typename std::vector<T>::iterator Begin() { return this->begin(); }
  typename std::vector<T>::iterator End() { return this->end(); }
  typename std::vector<T>::const_iterator Begin() const { return this->begin(); }
  typename std::vector<T>::const_iterator End() const { return this->end(); }
  // The index may equal Length() to append at the end.
  void Insert(size_type index, const T& item) { this->insert(this->begin() + index, item); }
  void Remove(size_type index) { this->erase(this->begin() + index); }
  // Erases count elements from index on: Remove(1, 2) on {a, b, c, d} leaves {a, d}.
  void Remove(size_type index, size_type count) { this->erase(this->begin() + index, this->begin() + index + count); }
  bool Contains(const T& item) const { return std::find(this->begin(), this->end(), item) != this->end(); }
  // Orders by operator< with std::sort, so equal elements may change their relative order.
  void Sort() { std::sort(this->begin(), this->end()); }
};

} // namespace pcl
