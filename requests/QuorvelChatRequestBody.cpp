#include <requests/QuorvelChatRequestBody.h>

#include <algorithm>
#include <ostream>
#include <streambuf>

#include <nlohmann/json.hpp>

#include <requests/QuorvelProviderHeaders.h>

namespace pcl {

namespace {

// An unbuffered sink for the serialiser: a single character that reaches
// overflow goes the same way as a run, through xsputn.
class UnbufferedSink : public std::streambuf {
protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
};

// Counts what the serialiser writes and keeps only its beginning.
class CountingBuffer : public UnbufferedSink {
public:
  CountingBuffer(std::string& preview, size_type previewBytes) : preview_(preview), previewBytes_(previewBytes) {}
  size_type Count() const { return count_; }

protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_type size = size_type(n);
    if (preview_.size() < previewBytes_) preview_.append(s, std::min(size, previewBytes_ - preview_.size()));
    count_ += size;
    return n;
  }

private:
  std::string& preview_;
  size_type previewBytes_;
  size_type count_ = 0;
};

// Widens what the serialiser writes, byte for byte, into a host string.
class WideningBuffer : public UnbufferedSink {
public:
  explicit WideningBuffer(std::u16string& text) : text_(text) {}

protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_type start = text_.size();
    text_.resize(start + size_type(n));
    for (size_type i = 0; i < size_type(n); ++i) text_[start + i] = char16_t(static_cast<unsigned char>(s[i]));
    return n;
  }

private:
  std::u16string& text_;
};

// Serialises `value` into a CountingBuffer: compactly with a width of 0,
// else as dump(width) writes it (the library reads a positive field width as
// the indent, and the default fill is a space).
size_type MeasureJson(const nlohmann::json& value, int width, size_type previewBytes, std::string& preview) {
  preview.clear();
  CountingBuffer buffer(preview, previewBytes);
  std::ostream out(&buffer);
  out.exceptions(std::ios::badbit);
  out.width(width);
  out << value;
  return buffer.Count();
}

} // namespace

bool QuorvelModelAcceptsTemperature(QuorvelSettings::Provider provider, const String& model) {
  if (provider == QuorvelSettings::openai_compat) return true;
  const String id = model.Lowercase();
  for (const char* fixed : {"gpt-5", "gemini-3", "o1-", "o3-"})
    if (id.Has(String(fixed))) return false;
  return true;
}

nlohmann::json BuildChatRequestBody(const QuorvelSettings& settings, const String& model, nlohmann::json&& messages) {
  nlohmann::json body = nlohmann::json::object();
  body["model"] = ToStdString(model);
  if (settings.temperatureSet && QuorvelModelAcceptsTemperature(settings.provider, model))
    body["temperature"] = ValidateTemperature(settings.temperature);
  if (settings.maxTokens != 0)
    body[settings.provider == QuorvelSettings::openai_compat ? "max_tokens" : "max_completion_tokens"] =
        uint64_t(settings.maxTokens);
  body["messages"] = std::move(messages);
  return body;
}

size_type QuorvelMeasureCompactJson(const nlohmann::json& value, size_type previewBytes, std::string& preview) {
  return MeasureJson(value, 0, previewBytes, preview);
}

size_type QuorvelMeasureIndentedJson(const nlohmann::json& value, int indent) {
  std::string unused;
  return MeasureJson(value, std::max(indent, 1), 0, unused);
}

String QuorvelCompactJsonForHost(const nlohmann::json& value) {
  std::string unused;
  String text;
  text.Std().reserve(QuorvelMeasureCompactJson(value, 0, unused));
  WideningBuffer buffer(text.Std());
  std::ostream out(&buffer);
  out.exceptions(std::ios::badbit);
  out.width(0);
  out << value;
  return text;
}

} // namespace pcl
