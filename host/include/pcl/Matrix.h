// Dense row-major matrices (histograms as UI64Matrix).
#pragma once
#include <vector>

#include <pcl/Defs.h>

namespace pcl {

template <class T>
class GenericMatrix {
public:
  GenericMatrix() = default;
  // If either dimension is zero or negative, both become 0 and nothing is stored, so (3, -1) gives
  // a 0×0 matrix. The element count is computed in size_type.
  GenericMatrix(int rows, int cols, const T& fill = T())
      : rows_(rows > 0 && cols > 0 ? rows : 0), cols_(rows > 0 && cols > 0 ? cols : 0),
        data_(size_type(rows_) * size_type(cols_), fill) {}

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  bool IsEmpty() const { return data_.empty(); }
  size_type NumberOfElements() const { return data_.size(); }
  // Element (row, col) is at index row*cols + col; in a 3×4 matrix, (2, 1) is index 9. Indices are
  // not checked.
  T& operator()(int row, int col) { return data_[size_type(row) * size_type(cols_) + size_type(col)]; }
  const T& operator()(int row, int col) const { return data_[size_type(row) * size_type(cols_) + size_type(col)]; }
  // Points to the row's first element, so m[r][c] is the same element as m(r, c).
  T* operator[](int row) { return data_.data() + size_type(row) * size_type(cols_); }
  const T* operator[](int row) const { return data_.data() + size_type(row) * size_type(cols_); }
  T* Begin() { return data_.data(); }
  const T* Begin() const { return data_.data(); }
  const T* End() const { return data_.data() + data_.size(); }

  // Matrices are equal only when their dimensions match and every element compares equal.
  friend bool operator==(const GenericMatrix& a, const GenericMatrix& b) {
    return a.rows_ == b.rows_ && a.cols_ == b.cols_ && a.data_ == b.data_;
  }

private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<T> data_;
};

using UI64Matrix = GenericMatrix<uint64>;
using I64Matrix = GenericMatrix<int64>;
using IMatrix = GenericMatrix<int32>;
using DMatrix = GenericMatrix<double>;

} // namespace pcl
