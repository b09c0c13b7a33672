#include "svg.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace vornix {
namespace {

// Monospace labels: their width is known from their length.
constexpr int kCharWidth = 8;
constexpr int kFontSize = 12;
constexpr int kPad = 6;
constexpr int kGap = 6;
constexpr int kLabel = 18;    // a box's label row
constexpr int kPuHeight = 22;
constexpr int kCacheRow = 26;  // one cache level's row of boxes

std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // XML 1.0 has no place for most control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

int TextWidth(const std::string& text) {
  int n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // code points
  return n * kCharWidth;
}

std::string SizeLabel(const std::optional<unsigned>& kb) {
  if (!kb) return "";
  if (*kb >= 1024 && *kb % 1024 == 0) return " (" + std::to_string(*kb / 1024) + " MB)";
  return " (" + std::to_string(*kb) + " KB)";
}

const char* KindClass(CoreKind kind) {
  switch (kind) {
    case CoreKind::Performance: return "performance";
    case CoreKind::Efficiency: return "efficiency";
    case CoreKind::LowPowerEfficiency: return "low-power";
    case CoreKind::Uniform: return "uniform";
  }
  return "uniform";
}

const char* KindFill(CoreKind kind) {
  switch (kind) {
    case CoreKind::Performance: return "#b9d3f0";
    case CoreKind::Efficiency: return "#c4e5c0";
    case CoreKind::LowPowerEfficiency: return "#f3e2a9";
    case CoreKind::Uniform: return "#bebebe";
  }
  return "#bebebe";
}

struct Core {
  unsigned package = 0;
  std::optional<unsigned> die;
  unsigned number = 0;
  CoreKind kind = CoreKind::Uniform;
  std::vector<unsigned> threads;  // the system's numbers
  std::map<std::pair<unsigned, CacheType>, unsigned> caches;
  int x = 0, width = 0;
};

// The key cores are ordered by, so that those sharing a cache stand together:
// package, then each cache's instance from the outermost level in.
std::vector<unsigned> OrderKey(const Core& c) {
  std::vector<unsigned> key = {c.package, c.die ? *c.die + 1 : 0};
  std::vector<std::pair<std::pair<unsigned, CacheType>, unsigned>> caches(c.caches.begin(), c.caches.end());
  std::sort(caches.begin(), caches.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [kind, index] : caches) key.push_back(index);
  key.push_back(c.number);
  return key;
}

class Canvas {
 public:
  void Box(const char* cls, const std::string& attributes, int x, int y, int w, int h, const char* fill,
           const std::string& label) {
    char rect[256];
    std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>", x, y, w, h,
                  fill);
    char text[128];
    std::snprintf(text, sizeof text, "<text x=\"%d\" y=\"%d\">", x + kPad / 2 + 2, y + kFontSize + 2);
    body_ += "<g class=\"" + std::string(cls) + "\"" + attributes + ">" + rect + text + Escape(label) + "</text></g>\n";
  }
  std::string body_;
};

}  // namespace

std::string MachineSvg(const Report& r) {
  const ProcessorDetail& detail = r.detail;
  const DecodedProcessor& d = r.decoded;
  // Each core's threads and caches, from the rows of the processors read.
  std::map<unsigned, Core> byNumber;
  for (std::size_t i = 0; i < detail.places.size(); ++i) {
    const ProcessorPlace& p = detail.places[i];
    Core& c = byNumber[p.core];
    c.package = p.package;
    c.die = p.die;
    c.number = p.core;
    c.kind = p.type;
    c.threads.push_back(i < detail.numbers.size() ? detail.numbers[i] : static_cast<unsigned>(i));
    for (const CacheUse& u : p.caches) c.caches[{u.level, u.type}] = u.index;
  }
  std::vector<Core> cores;
  for (auto& [n, c] : byNumber) cores.push_back(c);
  std::stable_sort(cores.begin(), cores.end(), [](const Core& a, const Core& b) { return OrderKey(a) < OrderKey(b); });

  // A cache's size as its type of core describes it.
  auto sizeOf = [&d](CoreKind kind, unsigned level, CacheType type) -> std::optional<unsigned> {
    const std::vector<CacheInfo>* list = &d.caches;
    for (const CoreType& t : d.coreTypes) {
      if (t.type == kind && d.coreTypes.size() > 1) list = &t.caches;
    }
    for (const CacheInfo& c : *list) {
      if (c.level == level && c.type == type) return c.sizeKb;
    }
    return std::nullopt;
  };
  // The cache levels drawn, outermost first: one row each.
  std::vector<std::pair<unsigned, CacheType>> levels;
  for (const Core& c : cores) {
    for (const auto& [kind, index] : c.caches) {
      if (std::find(levels.begin(), levels.end(), kind) == levels.end()) levels.push_back(kind);
    }
  }
  std::sort(levels.begin(), levels.end(), std::greater<>());

  Canvas canvas;
  const std::string title = r.brand.empty() ? std::string("Machine") : "Machine: " + Cp1252ToUtf8(r.brand);
  const int top = kPad + kLabel + kLabel + kPad;  // the machine's label and the legend
  const int coreHeight = kLabel + kPuHeight + 2 * kPad;
  // Dies, where the leaves state them: a box in the package around their
  // caches and cores, with a row for its label.
  const bool anyDie = std::any_of(cores.begin(), cores.end(), [](const Core& c) { return c.die.has_value(); });
  const int dieRow = anyDie ? kLabel : 0;
  const int packageHeight = kLabel + dieRow + static_cast<int>(levels.size()) * kCacheRow + coreHeight + 2 * kPad;
  // How many cores use each cache instance: a core is as wide as the labels
  // of the caches it has to itself.
  std::map<std::tuple<unsigned, unsigned, CacheType, unsigned>, unsigned> users;
  for (const Core& c : cores) {
    for (const auto& [kind, index] : c.caches) ++users[{c.package, kind.first, kind.second, index}];
  }
  int x = kPad * 2;
  std::map<unsigned, std::pair<int, int>> packageSpan;  // package: first x, last x
  for (std::size_t i = 0; i < cores.size(); ++i) {
    Core& c = cores[i];
    if (i > 0 && cores[i - 1].package != c.package) x += 4 * kGap;  // the space between packages
    if (i > 0 && cores[i - 1].package == c.package && cores[i - 1].die != c.die) x += 3 * kGap;  // and dies
    if (packageSpan.count(c.package) == 0) {
      x += kPad;
      packageSpan[c.package] = {x - kPad, x};
    }
    int inner = 0;
    for (const unsigned t : c.threads) inner += std::max(40, TextWidth("PU " + std::to_string(t)) + 2 * kPad) + kGap;
    c.width = std::max(inner - kGap + 2 * kPad, TextWidth("Core " + std::to_string(c.number)) + 2 * kPad);
    for (const auto& [kind, index] : c.caches) {
      if (users[{c.package, kind.first, kind.second, index}] != 1) continue;
      const std::string label = CacheName(kind.first, kind.second) + SizeLabel(sizeOf(c.kind, kind.first, kind.second));
      c.width = std::max(c.width, TextWidth(label) + 2 * kPad);
    }
    c.x = x;
    x += c.width + kGap;
    packageSpan[c.package].second = x - kGap + kPad;
  }
  // Packages are at least as wide as their labels.
  for (auto& [package, span] : packageSpan) {
    span.second = std::max(span.second, span.first + TextWidth("Package " + std::to_string(package)) + 2 * kPad);
  }
  int width = kPad * 2;
  for (const auto& [package, span] : packageSpan) width = std::max(width, span.second + kPad * 2);
  std::string legend = "Cores:";
  std::vector<CoreKind> kinds;
  for (const Core& c : cores) {
    if (std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end()) kinds.push_back(c.kind);
  }
  width = std::max({width, TextWidth(title) + 4 * kPad, 120 * static_cast<int>(kinds.size() + 1)});
  const int height = top + packageHeight + 2 * kPad;

  canvas.Box("machine", "", 0, 0, width, height, "#ffffff", title);
  // The legend: one swatch for each type of core drawn.
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const int lx = kPad + static_cast<int>(k) * 160;
    std::string name = CoreKindName(kinds[k]);
    canvas.Box("legend", " data-type=\"" + std::string(KindClass(kinds[k])) + "\"", lx, kPad + kLabel,
               std::max(150, TextWidth(name) + 2 * kPad), kLabel, KindFill(kinds[k]), name);
  }
  for (const auto& [package, span] : packageSpan) {
    const int py = top;
    canvas.Box("package", " data-package=\"" + std::to_string(package) + "\"", span.first, py, span.second - span.first,
               packageHeight, "#e0e0e0", "Package " + std::to_string(package));
    for (std::size_t i = 0; i < cores.size();) {
      std::size_t j = i + 1;
      while (j < cores.size() && cores[j].package == cores[i].package && cores[j].die == cores[i].die) ++j;
      if (cores[i].package == package && cores[i].die) {
        const int left = cores[i].x - kGap / 2, right = cores[j - 1].x + cores[j - 1].width + kGap / 2;
        canvas.Box("die", " data-die=\"" + std::to_string(*cores[i].die) + "\"", left, py + kLabel, right - left,
                   packageHeight - kLabel - kPad / 2, "#d0d0d0", "Die " + std::to_string(*cores[i].die));
      }
      i = j;
    }
    // Each cache instance as wide as the cores that share it.
    for (std::size_t row = 0; row < levels.size(); ++row) {
      const auto [level, type] = levels[row];
      const int cy = py + kLabel + dieRow + kPad + static_cast<int>(row) * kCacheRow;
      std::size_t i = 0;
      while (i < cores.size()) {
        const Core& first = cores[i];
        const auto it = first.caches.find({level, type});
        if (first.package != package || it == first.caches.end()) {
          ++i;
          continue;
        }
        std::size_t j = i + 1;
        while (j < cores.size() && cores[j].package == package) {
          const auto other = cores[j].caches.find({level, type});
          if (other == cores[j].caches.end() || other->second != it->second) break;
          ++j;
        }
        const Core& last = cores[j - 1];
        const std::string label = CacheName(level, type) + SizeLabel(sizeOf(first.kind, level, type));
        canvas.Box("cache",
                   " data-level=\"" + std::to_string(level) + "\" data-type=\"" + CacheName(level, type) +
                       "\" data-index=\"" + std::to_string(it->second) + "\"",
                   first.x, cy, last.x + last.width - first.x, kCacheRow - 4, "#ffffff", label);
        i = j;
      }
    }
    const int coreY = py + kLabel + dieRow + kPad + static_cast<int>(levels.size()) * kCacheRow;
    for (const Core& c : cores) {
      if (c.package != package) continue;
      canvas.Box("core",
                 " data-core=\"" + std::to_string(c.number) + "\" data-type=\"" + KindClass(c.kind) + "\"", c.x,
                 coreY, c.width, coreHeight, KindFill(c.kind), "Core " + std::to_string(c.number));
      int tx = c.x + kPad;
      for (const unsigned t : c.threads) {
        const std::string label = "PU " + std::to_string(t);
        const int w = std::max(40, TextWidth(label) + 2 * kPad);
        canvas.Box("pu", " data-processor=\"" + std::to_string(t) + "\"", tx, coreY + kLabel + kPad / 2, w, kPuHeight,
                   "#ffffff", label);
        tx += w + kGap;
      }
    }
  }
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
         std::to_string(height) + "\">\n";
  svg += "<style>rect { stroke: #000000; stroke-width: 1 } text { font-family: monospace; font-size: " +
         std::to_string(kFontSize) + "px; fill: #000000 }</style>\n";
  svg += "<title>" + Escape(title) + "</title>\n";
  svg += canvas.body_;
  svg += "</svg>\n";
  return svg;
}

}  // namespace vornix
