// Throughput of the Markdown formatter on assistant answers, beside md4c's
// HTML renderer and cmark-gfm (tables and strike-through on) over the same
// UTF-8 bytes in the same run; and the formatter on pathological lines of
// growing size, whose time must grow linearly (see the BigO lines).
//
// Figures are bytes of UTF-8 Markdown per second. The formatter works on the
// host's UTF-16 strings, so its main figure includes the conversion in and
// out; the "Utf16" figure is the formatting alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c-html.h>

#include "BenchSizes.h"
#include "interface/QuorvelFormatting.h"

using namespace pcl;

namespace {

// One answer of the kind the assistant writes: headings, lists, a table,
// tool links, web links, code, callouts, emphasis and non-ASCII text.
std::string Answer(int n) {
  const std::string i = std::to_string(n);
  return "## Calibration summary " + i + "\n\n"
         "Your **M31** stack (`M31_Ha_integration_" + i + ".xisf`) looks *linear* and well calibrated. Key facts:\n\n"
         "- Exposure: 120 \xC3\x97 300 s at gain 100, sensor \xE2\x88\x92" "10 \xC2\xB0" "C\n"
         "- Median: 0.0023, MAD: 0.00041 \xE2\x80\x94 the background is ~2.1\xC3\x97 the read noise\n"
         "- FWHM \xE2\x89\x88 2.8\xE2\x80\xB3 across the field, eccentricity 0.42\n\n"
         "| Step | Process | Why |\n"
         "|---|---|---|\n"
         "| 1 | [[DynamicBackgroundExtraction:DBE]] | remove the gradient |\n"
         "| 2 | [[SpectrophotometricColorCalibration]] | colour calibration |\n"
         "| 3 | [[BlurXTerminator.js:BXT]] | deconvolution, **before** stretching |\n\n"
         "> **Tip:** keep a copy of the linear image before stretching.\n\n"
         "### Suggested order\n\n"
         "1. Crop the stacking edges with [[DynamicCrop]].\n"
         "2. Run [[GraXpert.js:GraXpert]] or DBE with ~20 samples per row.\n"
         "3. Stretch with [[HistogramTransformation]]; see "
         "[the reference](https://pixinsight.com/doc/tools/HistogramTransformation/HistogramTransformation.html).\n\n"
         "```javascript\n"
         "var P = new HistogramTransformation;\n"
         "P.H = [[0, 0.5, 0.0, 1, 1]];\n"
         "P.executeOn(ImageWindow.activeWindow.currentView);\n"
         "```\n\n"
         "Warning: the image is ~~non-linear~~ still linear; do not apply `STF` permanently.\n\n"
         "---\n\n"
         "Actionable Advice: check the *flat* frames for dust motes first, then compare with "
         "[the raw frame](#frame-" + i + ").\n\n";
}

const std::string& Corpus() {
  static const std::string corpus = [] {
    std::string s;
    for (int n = 0; s.size() < 256 * 1024; ++n) s += Answer(n);
    return s;
  }();
  return corpus;
}

void BM_Corpus_Quorvel(benchmark::State& state) {
  const std::string& md = Corpus();
  for (auto _ : state) {
    std::string html = QuorvelFormatting::FormatSimpleMarkdown(String::UTF8ToUTF16(md)).ToStdString();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(md.size()));
}
BENCHMARK(BM_Corpus_Quorvel)->Unit(benchmark::kMicrosecond);

void BM_Corpus_QuorvelUtf16(benchmark::State& state) {
  const std::string& md = Corpus();
  const String text = String::UTF8ToUTF16(md);
  for (auto _ : state) {
    String html = QuorvelFormatting::FormatSimpleMarkdown(text);
    benchmark::DoNotOptimize(html.Begin());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(md.size()));
}
BENCHMARK(BM_Corpus_QuorvelUtf16)->Unit(benchmark::kMicrosecond);

void AppendOutput(const MD_CHAR* text, MD_SIZE size, void* user) {
  static_cast<std::string*>(user)->append(text, size);
}

void BM_Corpus_Md4c(benchmark::State& state) {
  const std::string& md = Corpus();
  for (auto _ : state) {
    std::string html;
    html.reserve(md.size() * 2);
    md_html(md.data(), MD_SIZE(md.size()), AppendOutput, &html, MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH, 0);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(md.size()));
}
BENCHMARK(BM_Corpus_Md4c)->Unit(benchmark::kMicrosecond);

void BM_Corpus_CmarkGfm(benchmark::State& state) {
  const std::string& md = Corpus();
  cmark_gfm_core_extensions_ensure_registered();
  for (auto _ : state) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("table"));
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("strikethrough"));
    cmark_parser_feed(parser, md.data(), md.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    benchmark::DoNotOptimize(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(md.size()));
}
BENCHMARK(BM_Corpus_CmarkGfm)->Unit(benchmark::kMicrosecond);

// Pathological lines: a piece repeated up to the requested size, between a
// prefix and a suffix.
std::string Repeated(const char* prefix, const char* piece, const char* suffix, size_t size) {
  std::string s(prefix);
  s.reserve(size + 16);
  while (s.size() < size) s += piece;
  return s + suffix;
}

void Pathological(benchmark::State& state, const char* prefix, const char* piece, const char* suffix) {
  const String text = String::UTF8ToUTF16(Repeated(prefix, piece, suffix, size_t(state.range(0))));
  for (auto _ : state) {
    String html = QuorvelFormatting::FormatSimpleMarkdown(text);
    benchmark::DoNotOptimize(html.Begin());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// 16 KiB to 1 MiB in steps of 4.
void PathologicalSizes(benchmark::internal::Benchmark* b) {
  ApplyBenchSizes(b, {16 << 10, 64 << 10, 256 << 10, 1 << 20}, benchmark::oN);
}

// "x " keeps a line of backticks or pipes from being a fence or a table.
#define QVL_PATHOLOGICAL(name, prefix, piece, suffix)                                                    \
  void BM_Pathological_##name(benchmark::State& state) { Pathological(state, prefix, piece, suffix); } \
  BENCHMARK(BM_Pathological_##name)->Apply(PathologicalSizes)->Unit(benchmark::kMicrosecond)

QVL_PATHOLOGICAL(OpenBrackets, "x ", "[", "");
QVL_PATHOLOGICAL(ImageOpeners, "x ", "![", "]");
QVL_PATHOLOGICAL(LinksWithoutUrlEnd, "x ", "[a](", "");
QVL_PATHOLOGICAL(DoubleBrackets, "x ", "[[a b]] [[", "");
QVL_PATHOLOGICAL(CodeSpans, "x ", "`a` ", "");
QVL_PATHOLOGICAL(Stars, "x ", "*", "");
QVL_PATHOLOGICAL(BoldOpeners, "x ", "**a", "");
QVL_PATHOLOGICAL(AnchorOpenings, "x ", "<a href=\"#\" onclick=\"window.setPendingProcess('", "");
QVL_PATHOLOGICAL(TableHeaderCells, "", "| a ", "|\n|---|\n");
QVL_PATHOLOGICAL(ListItems, "", "- item\n", "");

} // namespace

BENCHMARK_MAIN();
