/*
 * Turns the text of a cascade file into an XmlCascade in two passes: a recursive parser builds a
 * tree of Nodes, then ReadHaarXml walks that tree and checks it while copying out the numbers.
 * Missing elements show up as null pointers or empty number lists, and the size checks turn those
 * that are required into an error text. Features are read before stages because a stump takes its
 * own copy of the rectangles its index names, so the result holds nothing of the tree.
 * HaarXmlHeader bypasses the parser and searches the raw text.
 */
#include "vfd_haar_xml.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace vfdmodel {
namespace {

// Element tree of the small XML subset the cascade files use: elements with
// text, attributes ignored, comments and declarations skipped.
struct Node {
  // The text joins the runs between an element's children; what lies inside a child stays with
  // that child.
  std::string name, text;
  std::vector<std::unique_ptr<Node>> kids;

  // The first child of that name wins. The pointer is borrowed and is valid only while the tree
  // lives.
  const Node* Child(const char* n) const {
    for (const auto& k : kids)
      if (k->name == n) return k.get();
    return nullptr;
  }
};

// Keeps a reference to the text, so the string must outlive the parser; the Nodes hold copies and
// do not need it.
class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  std::unique_ptr<Node> Document(std::string* error) {
    auto root = std::make_unique<Node>();
    // Content also reports success at a closing tag, so the position is checked as well. An empty
    // text passes and gives a root without children.
    if (!Content(root.get(), "") || pos_ != s_.size()) {
      *error = "malformed XML near byte " + std::to_string(pos_);
      return nullptr;
    }
    return root;
  }

 private:
  bool SkipSpecial() {
    // The order matters: a comment also begins with the declaration opener, and matched as a
    // declaration it would end at the first ">" inside the comment.
    static const char* const kOpen[] = {"<!--", "<?", "<!"};
    static const char* const kClose[] = {"-->", "?>", ">"};
    for (int i = 0; i < 3; i++)
      if (s_.compare(pos_, std::char_traits<char>::length(kOpen[i]), kOpen[i]) == 0) {
        size_t e = s_.find(kClose[i], pos_);
        if (e == std::string::npos) return false;
        pos_ = e + std::char_traits<char>::length(kClose[i]);
        return true;
      }
    return false;
  }

  // Children and text of `parent` up to its closing tag `name` ("" for the document).
  bool Content(Node* parent, const std::string& name) {
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        size_t e = s_.find('<', pos_);
        if (e == std::string::npos) e = s_.size();
        parent->text.append(s_, pos_, e - pos_);
        pos_ = e;
        continue;
      }
      if (SkipSpecial()) continue;
      if (s_.compare(pos_, 2, "</") == 0) {
        size_t e = s_.find('>', pos_);
        // The name must match exactly, so crossed elements fail here while the inner one is still
        // open.
        if (e == std::string::npos || s_.compare(pos_ + 2, e - pos_ - 2, name) != 0) return false;
        pos_ = e + 1;
        return true;
      }
      size_t e = s_.find('>', pos_);
      if (e == std::string::npos) return false;
      std::string tag = s_.substr(pos_ + 1, e - pos_ - 1);
      pos_ = e + 1;
      // A self-closing element has no closing tag to wait for: "rects/" loses its slash and gets a
      // Node without content.
      bool empty = !tag.empty() && tag.back() == '/';
      if (empty) tag.pop_back();
      auto kid = std::make_unique<Node>();
      kid->name = tag.substr(0, tag.find_first_of(" \t\r\n"));
      if (!empty && !Content(kid.get(), kid->name)) return false;
      parent->kids.push_back(std::move(kid));
    }
    // Running out of text is right only for the document, whose name is empty; an element still
    // needs its closing tag.
    return name.empty();
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// Reading stops at the first token that is not a number, so callers check the count. A null node
// gives an empty list, which lets them pass the result of Child straight in.
std::vector<double> Numbers(const Node* n) {
  std::vector<double> v;
  if (!n) return v;
  std::istringstream in(n->text);
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

}  // namespace

// On failure *out may already hold the size and some stages, so it is to be used only after true.
bool ReadHaarXml(const std::string& path, XmlCascade* out, std::string* error) {
  std::string text;
  if (!ReadFile(path, &text)) return Fail(error, "cannot read " + path);
  auto doc = Parser(text).Document(error);
  if (!doc) return false;
  const Node* storage = doc->Child("opencv_storage");
  const Node* c = storage ? storage->Child("cascade") : nullptr;
  if (!c) return Fail(error, "no cascade element");
  const Node* type = c->Child("featureType");
  if (!type || type->text.find("HAAR") == std::string::npos)
    return Fail(error, "not a Haar cascade");
  std::vector<double> w = Numbers(c->Child("width")), h = Numbers(c->Child("height"));
  if (w.size() != 1 || h.size() != 1) return Fail(error, "no window size");
  out->width = (int)w[0];
  out->height = (int)h[0];

  std::vector<std::vector<XmlRect>> features;
  const Node* fs = c->Child("features");
  if (!fs) return Fail(error, "no features");
  for (const auto& f : fs->kids) {
    // A feature without this element counts as upright.
    std::vector<double> tilted = Numbers(f->Child("tilted"));
    if (!tilted.empty() && tilted[0] != 0) return Fail(error, "tilted features are not supported");
    const Node* rects = f->Child("rects");
    if (!rects) return Fail(error, "feature without rectangles");
    std::vector<XmlRect> rs;
    for (const auto& r : rects->kids) {
      // "3 7 14 4 -1." becomes x 3, y 7, w 14, h 4 and weight -1.
      std::vector<double> v = Numbers(r.get());
      if (v.size() != 5) return Fail(error, "bad rectangle");
      rs.push_back({(int)v[0], (int)v[1], (int)v[2], (int)v[3], v[4]});
    }
    features.push_back(rs);
  }

  const Node* stages = c->Child("stages");
  if (!stages) return Fail(error, "no stages");
  out->stages.clear();
  for (const auto& st : stages->kids) {
    XmlStage stage;
    std::vector<double> thr = Numbers(st->Child("stageThreshold"));
    const Node* weak = st->Child("weakClassifiers");
    if (thr.size() != 1 || !weak) return Fail(error, "bad stage");
    stage.threshold = thr[0];
    for (const auto& wc : weak->kids) {
      // One split is four numbers: two child links, the feature index and the threshold. "0 -1 12
      // 0.004" is feature 12 with threshold 0.004; a deeper tree has more numbers and is refused.
      std::vector<double> node = Numbers(wc->Child("internalNodes"));
      std::vector<double> leaves = Numbers(wc->Child("leafValues"));
      if (node.size() != 4 || leaves.size() != 2) return Fail(error, "only stumps are supported");
      size_t fi = (size_t)node[2];
      if (node[2] < 0 || fi >= features.size()) return Fail(error, "feature index out of range");
      stage.stumps.push_back({features[fi], node[3], leaves[0], leaves[1]});
    }
    out->stages.push_back(std::move(stage));
  }
  return true;
}

std::string HaarXmlHeader(const std::string& path) {
  std::string text;
  if (!ReadFile(path, &text)) return "";
  size_t b = text.find("<!--"), e = text.find("-->");
  if (b == std::string::npos || e == std::string::npos || e < b) return "";
  return text.substr(b + 4, e - b - 4);
}

}  // namespace vfdmodel
