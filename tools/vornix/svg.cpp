#include "svg.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace vornix {
namespace {

// Monospace labels: their width is known from their length.
constexpr int kCharWidth = 8;
constexpr int kFontSize = 12;
constexpr int kPad = 6;
constexpr int kGap = 6;
constexpr int kLabel = 18;     // a box's label row
constexpr int kPuHeight = 22;
constexpr int kCacheRow = 26;  // a cache's bar above what shares it, and the space below it
constexpr int kCoreHeight = kLabel + kPuHeight + 2 * kPad;
// About a screen: the picture wraps into this width, and past this height
// runs of identical boxes are drawn as their first, a count and their last,
// as lstopo collapses them (a run of more than 4).
constexpr int kMaxWidth = 1600;
constexpr int kMaxHeight = 1000;
constexpr std::size_t kShortestRun = 5;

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

int LabelWidth(const std::string& text) { return TextWidth(text) + 2 * kPad; }

const char* KindClass(CoreKind kind) {
  switch (kind) {
    case CoreKind::Performance: return "performance";
    case CoreKind::Efficiency: return "efficiency";
    case CoreKind::LowPowerEfficiency: return "low-power";
    case CoreKind::Uniform: return "uniform";
  }
  return "uniform";
}

// The legend's short names, as the report heads each type's sections.
const char* KindRole(CoreKind kind) {
  switch (kind) {
    case CoreKind::Performance: return "P-core";
    case CoreKind::Efficiency: return "E-core";
    case CoreKind::LowPowerEfficiency: return "LP E-core";
    case CoreKind::Uniform: return "Core";
  }
  return "Core";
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

bool MeasuredInBytes(CacheType type) {
  return type == CacheType::Data || type == CacheType::Instruction || type == CacheType::Unified;
}

// "L3 96 MB", "L1d 48 KB"; a cache of decoded instructions counts µops.
std::string CacheLabel(unsigned level, CacheType type, const std::optional<unsigned>& size) {
  if (!MeasuredInBytes(type)) {
    return (size ? std::to_string(*size) + "K µops " : std::string()) + CacheTypeName(type);
  }
  std::string label = CacheName(level, type);
  if (!size) return label;
  if (*size >= 1024 && *size % 1024 == 0) return label + " " + std::to_string(*size / 1024) + " MB";
  return label + " " + std::to_string(*size) + " KB";
}

struct Core {
  unsigned package = 0;
  std::optional<unsigned> die;
  std::optional<unsigned> node;
  unsigned number = 0;
  CoreKind kind = CoreKind::Uniform;
  std::vector<unsigned> threads;  // the system's numbers
  std::size_t place = 0;          // its first processor's, in the order read
  std::map<std::pair<unsigned, CacheType>, unsigned> caches;
  std::vector<unsigned> key;      // its instance of each level drawn, outermost first
};

// What boxes stand inside one another: packages, NUMA nodes, dies, then the
// caches from the outermost in, each a level whose instances hold cores.
struct Level {
  enum What { Package, Node, Die, Cache } what;
  unsigned level = 0;
  CacheType type = CacheType::Unified;

  std::optional<unsigned> Of(const Core& c) const {
    switch (what) {
      case Package: return c.package;
      case Node: return c.node;
      case Die: return c.die;
      case Cache: {
        const auto it = c.caches.find({level, type});
        if (it == c.caches.end()) return std::nullopt;
        return it->second;
      }
    }
    return std::nullopt;
  }
};

struct Node {
  enum Kind { Box, CacheBar, CoreBox, Collapsed } kind = Box;
  std::string cls, attributes, label;
  const char* fill = "#ffffff";
  std::vector<Node> children;    // a collapsed run's: the first it stands for, measured, not drawn
  const Core* core = nullptr;
  std::vector<const Core*> cores;  // every core beneath
  std::string signature;           // alike where the boxes beneath are alike, numbers aside
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> at;  // each child's place, from this one's corner
};

class Canvas {
 public:
  void Box(const std::string& cls, const std::string& attributes, int x, int y, int w, int h, const char* fill,
           const std::string& label) {
    char rect[256];
    std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>", x, y, w, h,
                  fill);
    char text[128];
    std::snprintf(text, sizeof text, "<text x=\"%d\" y=\"%d\">", x + kPad / 2 + 2, y + kFontSize + 2);
    body_ += "<g class=\"" + cls + "\"" + attributes + ">" + rect + text + Escape(label) + "</text></g>\n";
  }
  std::string body_;
};

std::string Attribute(const char* name, const std::string& value) {
  return std::string(" data-") + name + "=\"" + Escape(value) + "\"";
}

class Picture {
 public:
  explicit Picture(const Report& r) : r_(r) {}

  std::string Draw();

 private:
  void ReadCores();
  void ChooseLevels();
  std::optional<unsigned> SizeOf(const Core& c, unsigned level, CacheType type) const;
  void CoreWidths();
  std::vector<Node> Build(std::size_t begin, std::size_t end, std::size_t level) const;
  static void Sign(Node& n);
  void Layout(Node& n, int avail) const;
  std::pair<int, int> Flow(Node& n, int avail, int childAvail) const;
  static bool CollapseAt(Node& n, int depth, int target);
  void Emit(Canvas& canvas, const Node& n, int x, int y) const;
  int PuWidth(unsigned t) const { return std::max(40, LabelWidth("PU " + std::to_string(t))); }

  const Report& r_;
  std::vector<Core> cores_;
  std::vector<Level> levels_;
  std::map<std::tuple<unsigned, unsigned, CacheType, unsigned>, unsigned> users_;  // cores on each instance
  std::map<CoreKind, int> coreWidth_;
};

void Picture::ReadCores() {
  const ProcessorDetail& detail = r_.detail;
  // The NUMA node of each processor, where the system tells them.
  std::map<unsigned, unsigned> nodeOf;
  if (detail.system) {
    for (const SystemProcessors::Node& n : detail.system->nodes) {
      for (const unsigned p : n.processors) nodeOf[p] = n.id;
    }
  }
  std::map<unsigned, Core> byNumber;
  for (std::size_t i = 0; i < detail.places.size(); ++i) {
    const ProcessorPlace& p = detail.places[i];
    const unsigned number = i < detail.numbers.size() ? detail.numbers[i] : static_cast<unsigned>(i);
    auto [it, first] = byNumber.try_emplace(p.core);
    Core& c = it->second;
    if (first) {
      c.package = p.package;
      c.die = p.die;
      c.number = p.core;
      c.kind = p.type;
      c.place = i;
      if (const auto n = nodeOf.find(number); n != nodeOf.end()) c.node = n->second;
    }
    c.threads.push_back(number);
    for (const CacheUse& u : p.caches) c.caches[{u.level, u.type}] = u.index;
  }
  for (auto& [n, c] : byNumber) cores_.push_back(std::move(c));
  for (const Core& c : cores_) {
    for (const auto& [kind, index] : c.caches) ++users_[{c.package, kind.first, kind.second, index}];
  }
}

// Outermost first: the level of the fewest instances, and of equals the
// package, then the NUMA node, the die, the caches by level. So a package's
// one L3 stands over its dies, and a NUMA node over the packages it spans.
void Picture::ChooseLevels() {
  std::vector<Level> levels = {{Level::Package}};
  if (std::any_of(cores_.begin(), cores_.end(), [](const Core& c) { return c.node.has_value(); })) {
    levels.push_back({Level::Node});
  }
  if (std::any_of(cores_.begin(), cores_.end(), [](const Core& c) { return c.die.has_value(); })) {
    levels.push_back({Level::Die});
  }
  std::set<std::pair<unsigned, CacheType>, std::greater<>> caches;
  for (const Core& c : cores_) {
    for (const auto& [kind, index] : c.caches) caches.insert(kind);
  }
  for (const auto& [level, type] : caches) levels.push_back({Level::Cache, level, type});
  std::vector<std::pair<std::size_t, std::size_t>> order;  // instances, rank
  for (std::size_t i = 0; i < levels.size(); ++i) {
    std::set<std::pair<unsigned, unsigned>> instances;
    for (const Core& c : cores_) {
      if (const auto k = levels[i].Of(c)) instances.insert({c.package, *k});
    }
    order.emplace_back(instances.size(), i);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [instances, i] : order) levels_.push_back(levels[i]);
  for (Core& c : cores_) {
    for (const Level& l : levels_) c.key.push_back(l.Of(c).value_or(UINT_MAX));  // none last
    c.key.push_back(c.number);
  }
  std::stable_sort(cores_.begin(), cores_.end(), [](const Core& a, const Core& b) { return a.key < b.key; });
}

// A cache's size as the variant the core is on has it, else as the core's
// type, else the machine describes it.
std::optional<unsigned> Picture::SizeOf(const Core& c, unsigned level, CacheType type) const {
  const DecodedProcessor& d = r_.decoded;
  for (const CacheInfo& info : d.caches) {
    if (info.level != level || info.type != type) continue;
    for (const CacheVariant& v : info.variants) {
      if (std::find(v.processors.begin(), v.processors.end(), c.place) != v.processors.end()) return v.sizeKb;
    }
  }
  if (d.coreTypes.size() > 1) {
    for (const CoreType& t : d.coreTypes) {
      if (t.type != c.kind) continue;
      for (const CacheInfo& info : t.caches) {
        if (info.level == level && info.type == type && info.sizeKb) return info.sizeKb;
      }
    }
  }
  for (const CacheInfo& info : d.caches) {
    if (info.level == level && info.type == type) return info.sizeKb;
  }
  return std::nullopt;
}

// The cores of one type are all as wide, so that they stand in a grid: as
// wide as their threads, their label, the labels of the caches each has to
// itself and half those of the caches two or more share.
void Picture::CoreWidths() {
  for (const Core& c : cores_) {
    int inner = 0;
    for (const unsigned t : c.threads) inner += PuWidth(t) + kGap;
    int width = std::max(inner - kGap + 2 * kPad, LabelWidth("Core " + std::to_string(c.number)));
    for (const auto& [kind, index] : c.caches) {
      const int label = LabelWidth(CacheLabel(kind.first, kind.second, SizeOf(c, kind.first, kind.second)));
      const bool alone = users_.at({c.package, kind.first, kind.second, index}) == 1;
      width = std::max(width, alone ? label : (label - kGap + 1) / 2);
    }
    int& w = coreWidth_[c.kind];
    w = std::max(w, width);
  }
}

std::vector<Node> Picture::Build(std::size_t begin, std::size_t end, std::size_t level) const {
  std::vector<Node> nodes;
  if (level == levels_.size()) {
    for (std::size_t i = begin; i < end; ++i) {
      const Core& c = cores_[i];
      Node n;
      n.kind = Node::CoreBox;
      n.core = &c;
      n.cores = {&c};
      nodes.push_back(std::move(n));
    }
    return nodes;
  }
  for (std::size_t i = begin; i < end;) {
    std::size_t j = i + 1;
    while (j < end && cores_[j].key[level] == cores_[i].key[level] &&
           cores_[j].package == cores_[i].package) {
      ++j;
    }
    std::vector<Node> inner = Build(i, j, level + 1);
    const Level& l = levels_[level];
    const std::optional<unsigned> key = l.Of(cores_[i]);
    if (!key) {
      // Cores without this level (low-power E-cores outside the L3) stand beside those with it.
      for (Node& n : inner) nodes.push_back(std::move(n));
      i = j;
      continue;
    }
    Node n;
    n.children = std::move(inner);
    for (std::size_t k = i; k < j; ++k) n.cores.push_back(&cores_[k]);
    const std::string id = std::to_string(*key);
    switch (l.what) {
      case Level::Package:
        n.cls = "package", n.label = "Package " + id, n.fill = "#e0e0e0", n.attributes = Attribute("package", id);
        break;
      case Level::Node:
        n.cls = "numa", n.label = "NUMA node " + id, n.fill = "#ece4d4", n.attributes = Attribute("node", id);
        break;
      case Level::Die:
        n.cls = "die", n.label = "Die " + id, n.fill = "#d0d0d0", n.attributes = Attribute("die", id);
        break;
      case Level::Cache:
        n.kind = Node::CacheBar;
        n.cls = "cache";
        n.label = CacheLabel(l.level, l.type, SizeOf(cores_[i], l.level, l.type));
        n.attributes = Attribute("level", std::to_string(l.level)) + Attribute("type", CacheName(l.level, l.type)) +
                       Attribute("kind", CacheTypeName(l.type)) + Attribute("index", id);
        break;
    }
    nodes.push_back(std::move(n));
    i = j;
  }
  return nodes;
}

void Picture::Sign(Node& n) {
  std::string inner;
  for (Node& c : n.children) {
    Sign(c);
    inner += c.signature + ",";
  }
  switch (n.kind) {
    case Node::CoreBox:
      n.signature = std::string("core ") + KindClass(n.core->kind) + " " + std::to_string(n.core->threads.size());
      break;
    case Node::CacheBar: n.signature = n.label + " [" + inner + "]"; break;
    default: n.signature = n.cls + " [" + inner + "]"; break;
  }
}

// Children left to right, wrapping within `avail`; those all as wide stand
// in even rows.
std::pair<int, int> Picture::Flow(Node& n, int avail, int childAvail) const {
  for (Node& c : n.children) Layout(c, childAvail);
  n.at.clear();
  if (n.children.empty()) return {0, 0};
  const bool even = std::all_of(n.children.begin(), n.children.end(),
                                [&](const Node& c) { return c.width == n.children[0].width; });
  std::size_t perRow = n.children.size();
  if (even) {
    perRow = std::max<std::size_t>(1, static_cast<std::size_t>((avail + kGap) / (n.children[0].width + kGap)));
    const std::size_t rows = (n.children.size() + perRow - 1) / perRow;
    perRow = (n.children.size() + rows - 1) / rows;
  }
  int x = 0, y = 0, rowHeight = 0, width = 0;
  std::size_t inRow = 0;
  for (const Node& c : n.children) {
    if (inRow > 0 && (inRow == perRow || x + c.width > avail)) {
      y += rowHeight + kGap;
      x = 0, rowHeight = 0, inRow = 0;
    }
    n.at.emplace_back(x, y);
    x += c.width + kGap;
    width = std::max(width, x - kGap);
    rowHeight = std::max(rowHeight, c.height);
    ++inRow;
  }
  return {width, y + rowHeight};
}

void Picture::Layout(Node& n, int avail) const {
  switch (n.kind) {
    case Node::CoreBox:
      n.width = coreWidth_.at(n.core->kind);
      n.height = kCoreHeight;
      return;
    case Node::Collapsed:
      Layout(n.children[0], avail);
      n.width = LabelWidth(n.label);
      n.height = n.children[0].height;
      n.at.clear();
      return;
    case Node::CacheBar: {
      const auto [w, h] = Flow(n, avail, avail);
      for (auto& [x, y] : n.at) y += kCacheRow;
      n.width = std::max(w, LabelWidth(n.label));
      n.height = kCacheRow + h;
      return;
    }
    case Node::Box: {
      const int inner = avail - 2 * kPad;
      // Packages side by side: two to a row where they are wide.
      const int childAvail = n.cls == "machine" && n.children.size() > 1 ? (inner - kGap) / 2 : inner;
      const auto [w, h] = Flow(n, inner, childAvail);
      const int top = n.cls == "machine" ? n.height : kLabel + kPad / 2;  // the machine's: its title and legend
      for (auto& [x, y] : n.at) x += kPad, y += top;
      n.width = std::max(w + 2 * kPad, LabelWidth(n.label));
      n.height = top + h + kPad;
      return;
    }
  }
}

// Runs of identical boxes `target` levels down drawn as their first, one box
// with their count and the cores and threads it stands for, and their last.
bool Picture::CollapseAt(Node& n, int depth, int target) {
  bool any = false;
  if (depth + 1 < target) {
    for (Node& c : n.children) {
      if (c.kind != Node::Collapsed) any = CollapseAt(c, depth + 1, target) || any;
    }
    return any;
  }
  std::vector<Node> kept;
  for (std::size_t i = 0; i < n.children.size();) {
    std::size_t j = i + 1;
    while (j < n.children.size() && n.children[j].kind != Node::Collapsed &&
           n.children[j].signature == n.children[i].signature) {
      ++j;
    }
    if (j - i < kShortestRun || n.children[i].kind == Node::Collapsed) {
      for (; i < j; ++i) kept.push_back(std::move(n.children[i]));
      continue;
    }
    kept.push_back(std::move(n.children[i]));
    Node c;
    c.kind = Node::Collapsed;
    c.cls = "collapsed";
    c.fill = "#f4f4f4";
    std::vector<unsigned> numbers, threads;
    for (std::size_t k = i + 1; k + 1 < j; ++k) {
      for (const Core* core : n.children[k].cores) {
        c.cores.push_back(core);
        numbers.push_back(core->number);
        threads.insert(threads.end(), core->threads.begin(), core->threads.end());
      }
    }
    const Node& first = n.children[i + 1];
    const std::size_t count = j - i - 2;
    std::string what = first.cores.size() == 1 ? "cores"
                       : first.kind == Node::CacheBar ? first.label + " groups"
                       : first.cls == "numa" ? "NUMA nodes"
                       : first.cls == "die" ? "dies" : "packages";
    c.label = "×" + std::to_string(count) + " identical " + what + ": cores " + CpuRanges(numbers);
    c.attributes = Attribute("count", std::to_string(count)) + Attribute("cores", CpuRanges(numbers)) +
                   Attribute("processors", CpuRanges(threads));
    c.signature = "×" + std::to_string(count) + " " + first.signature;
    c.children.push_back(std::move(n.children[i + 1]));
    for (std::size_t k = i + 2; k + 1 < j; ++k) n.children[k] = Node();
    kept.push_back(std::move(c));
    kept.push_back(std::move(n.children[j - 1]));
    any = true;
    i = j;
  }
  n.children = std::move(kept);
  return any;
}

void Picture::Emit(Canvas& canvas, const Node& n, int x, int y) const {
  switch (n.kind) {
    case Node::CoreBox: {
      const Core& c = *n.core;
      canvas.Box("core", Attribute("core", std::to_string(c.number)) + Attribute("type", KindClass(c.kind)), x, y,
                 n.width, n.height, KindFill(c.kind), "Core " + std::to_string(c.number));
      int tx = x + kPad;
      for (const unsigned t : c.threads) {
        canvas.Box("pu", Attribute("processor", std::to_string(t)), tx, y + kLabel + kPad / 2, PuWidth(t), kPuHeight,
                   "#ffffff", "PU " + std::to_string(t));
        tx += PuWidth(t) + kGap;
      }
      return;
    }
    case Node::CacheBar: canvas.Box(n.cls, n.attributes, x, y, n.width, kCacheRow - 4, n.fill, n.label); break;
    case Node::Collapsed: canvas.Box(n.cls, n.attributes, x, y, n.width, n.height, n.fill, n.label); return;
    case Node::Box:
      if (n.cls != "machine") canvas.Box(n.cls, n.attributes, x, y, n.width, n.height, n.fill, n.label);
      break;
  }
  for (std::size_t i = 0; i < n.children.size(); ++i) Emit(canvas, n.children[i], x + n.at[i].first, y + n.at[i].second);
}

std::string Picture::Draw() {
  ReadCores();
  ChooseLevels();
  CoreWidths();
  const DecodedProcessor& d = r_.decoded;
  Node machine;
  machine.cls = "machine";
  machine.label = r_.brand.empty() ? std::string("Machine") : "Machine: " + Cp1252ToUtf8(r_.brand);
  const std::size_t missing =
      d.processorsNotUsable.empty() ? d.skippedProcessors : d.processorsNotUsable.size();
  if (missing > 0) {
    machine.label += " (" + std::to_string(r_.detail.places.size()) + " of " +
                     std::to_string(r_.detail.places.size() + missing) + " processors read)";
  }
  machine.children = Build(0, cores_.size(), 0);
  Sign(machine);

  // The legend: each type of core drawn, its role and its design.
  std::vector<std::pair<CoreKind, std::string>> legend;
  for (const Core& c : cores_) {
    if (std::any_of(legend.begin(), legend.end(), [&](const auto& l) { return l.first == c.kind; })) continue;
    std::string design = d.microarchitecture;
    for (const CoreType& t : d.coreTypes) {
      if (t.type == c.kind && !t.microarchitecture.empty()) design = t.microarchitecture;
    }
    legend.emplace_back(c.kind, std::string(KindRole(c.kind)) + (design.empty() ? "" : ": " + design));
  }
  std::sort(legend.begin(), legend.end());
  const int legendTop = kPad + kLabel;
  std::vector<std::pair<int, int>> legendAt;
  int lx = kPad, ly = legendTop, legendWidth = 0;
  for (const auto& [kind, name] : legend) {
    const int w = std::max(150, LabelWidth(name));
    if (lx > kPad && lx + w > kMaxWidth - kPad) lx = kPad, ly += kLabel + kGap;
    legendAt.emplace_back(lx, ly);
    legendWidth = std::max(legendWidth, lx + w + kPad);
    lx += w + kGap;
  }
  machine.height = ly + kLabel + kPad;  // where the packages begin

  // Collapse one level deeper each time, until the picture fits or nothing does.
  const int header = machine.height;
  Layout(machine, kMaxWidth);
  for (int target = 1; machine.height > kMaxHeight && target < 16; ++target) {
    if (!CollapseAt(machine, 0, target)) continue;
    machine.height = header;
    Layout(machine, kMaxWidth);
  }
  const int width = std::max({machine.width, legendWidth, LabelWidth(machine.label) + 2 * kPad});
  const int height = machine.height;

  Canvas canvas;
  canvas.Box("machine", "", 0, 0, width, height, "#ffffff", machine.label);
  for (std::size_t k = 0; k < legend.size(); ++k) {
    const auto& [kind, name] = legend[k];
    canvas.Box("legend", Attribute("type", KindClass(kind)), legendAt[k].first, legendAt[k].second,
               std::max(150, LabelWidth(name)), kLabel, KindFill(kind), name);
  }
  Emit(canvas, machine, 0, 0);

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
         std::to_string(height) + "\">\n";
  svg += "<style>rect { stroke: #000000; stroke-width: 1 } text { font-family: monospace; font-size: " +
         std::to_string(kFontSize) + "px; fill: #000000 }</style>\n";
  svg += "<title>" + Escape(machine.label) + "</title>\n";
  svg += canvas.body_;
  svg += "</svg>\n";
  return svg;
}

}  // namespace

std::string MachineSvg(const Report& report) { return Picture(report).Draw(); }

}  // namespace vornix
