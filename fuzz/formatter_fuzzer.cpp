// Fuzz target of the Markdown formatter. The first byte chooses the entry
// point (bit 0: one inline line, else whole text) and the decoding (bit 1:
// raw UTF-16 code units, which reach lone surrogates and every control
// character; else UTF-8). Beyond not crashing, every output must have only
// the shapes the formatter may write: no handler but a process link, no URL
// outside the allowed forms, no unescaped markup character in text or values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/support/HtmlShapeCheck.h"
#include "interface/QuorvelFormatting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  ++data;
  --size;

  pcl::String text;
  if (flags & 2) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units += char16_t(data[i] | (data[i + 1] << 8));
    text = pcl::String(std::move(units));
  } else {
    text = pcl::String::UTF8ToUTF16(std::string_view(reinterpret_cast<const char*>(data), size));
  }

  const pcl::String html = (flags & 1) ? pcl::QuorvelFormatting::ProcessInlineMarkdown(text)
                                       : pcl::QuorvelFormatting::FormatSimpleMarkdown(text);
  const std::string out = html.ToStdString();
  const std::string problem = qvltest::CheckHtmlShape(out);
  if (!problem.empty()) {
    std::fprintf(stderr, "formatter output of unsafe shape: %s\n%s\n", problem.c_str(), out.c_str());
    std::abort();
  }
  return 0;
}
