// SPDX-License-Identifier: GPL-2.0-or-later
// The Win32 dialog resources (resources/dialog_NNNN.rc) against the Qt
// templates (resources/dialog_NNNN.ui), both written by
// ui/templates/make_templates.py, and against the binding tables and ids::.
// Each file is read here on its own, so a control changed in one form only,
// or emitted wrongly for Win32, fails.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ui/dialog_models.h"
#include "ui/dialog_texts.h"

namespace quilex {
namespace {

// Parses both forms of a dialog template into plain structs and asserts that they agree. ReadRc
// runs the text through Tokenize and RcReader into an RcDialog, while ReadUi streams the XML into
// a UiDialog; WinFormOf, TakesFocus and ExclusiveRadio then turn Qt properties into the Win32
// classes and styles to look for. Tests that pair the two control lists by index first assert
// equal sizes. The others use the resource side alone, finding controls by id or comparing their
// order, and search the gathering file as raw text. Malformed input throws, which GoogleTest
// reports as a failure of the running test.
const std::string kResources = std::string(QUILEX_SOURCE_DIR) + "/resources/";
// Drives both the parameterised suite and the check of dialogs.rc, so a number added here needs
// its .rc, its .ui and its include line.
const int kTemplates[] = {4015, 4016, 4024, 4025, 4026, 4027, 4028};

// A file that cannot be opened yields an empty string, not an error. ReadRc then throws on its
// first token, and the searches in the last test find nothing, so a missing file still fails.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- the .rc side: a tokenizer for the resource compiler's statements ----

struct RcControl {
  std::string text;
  int id = 0;
  std::string windowClass;
  // Styles are compared by name, not by value. Names such as BS_PUSHBUTTON, SS_LEFT and TBS_HORZ
  // are zero in the Win32 headers, so a template must spell them out for Has to find them.
  std::set<std::string> styles;
  int rect[4] = {};  // x, y, width, height in dialog units
  bool Has(const std::string& style) const { return styles.count(style) != 0; }
};

struct RcDialog {
  int number = 0;
  int width = 0, height = 0;
  std::set<std::string> styles;
  std::string caption;
  int fontSize = 0;
  std::string fontName;
  std::vector<RcControl> controls;
};

struct Token {
  enum Kind { Word, String, Punct } kind;
  std::string text;
};

// Splits the text into words, strings and the separators "," and "|". Whitespace, // comments and
// # lines leave no token, so an #include is neither followed nor reported.
std::vector<Token> Tokenize(const std::string& source) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      // Stops on the newline, which the next pass skips as whitespace. A comment on a last line
      // without a newline sets i to npos, and the check at the loop's end leaves on that.
      i = source.find('\n', i);
    } else if (c == '#') {  // preprocessor lines
      i = source.find('\n', i);
    } else if (c == '"') {
      std::string text;
      for (++i; i < source.size(); ++i) {
        if (source[i] == '"') {
          // A doubled quote inside a string stands for one quote, so "a""b" becomes a"b; a single
          // one ends the string.
          if (i + 1 < source.size() && source[i + 1] == '"') {
            text += '"';
            ++i;
          } else {
            break;
          }
        } else if (source[i] == '\\' && i + 1 < source.size()) {
          ++i;
          // Turns \n into a real line break, so that captions compare equal to the text read from
          // the XML. After other backslashes the next character is kept as it is.
          text += source[i] == 'n' ? '\n' : source[i];
        } else {
          text += source[i];
        }
      }
      ++i;
      tokens.push_back({Token::String, text});
    } else if (c == ',' || c == '|') {
      tokens.push_back({Token::Punct, std::string(1, c)});
      ++i;
    } else {
      std::size_t end = i;
      // Minus signs and digits stay in the word, so "-1," gives the word -1 and then a comma.
      while (end < source.size() && !std::isspace(static_cast<unsigned char>(source[end])) &&
             source[end] != ',' && source[end] != '|' && source[end] != '"')
        ++end;
      tokens.push_back({Token::Word, source.substr(i, end - i)});
      i = end;
    }
    if (i == std::string::npos) break;
  }
  return tokens;
}

// A forward-only cursor over the tokens. Reading past the end throws through at(), and Number
// throws when the word does not start as a number, so a truncated or reordered statement cannot
// pass as a default value.
class RcReader {
 public:
  explicit RcReader(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}
  bool AtEnd() const { return m_pos >= m_tokens.size(); }
  const Token& Peek() const { return m_tokens.at(m_pos); }
  Token Next() { return m_tokens.at(m_pos++); }
  void Expect(const std::string& text) {
    const Token t = Next();
    if (t.text != text) throw std::runtime_error("expected " + text + ", found " + t.text);
  }
  int Number() { return std::stoi(Next().text); }
  std::string String() {
    const Token t = Next();
    if (t.kind != Token::String) throw std::runtime_error("expected a string, found " + t.text);
    return t.text;
  }
  // Reads one style and then one more for each "|" that follows, leaving the next token unread.
  // "WS_CHILD | WS_GROUP, 7" gives two names and leaves the comma for Expect.
  std::set<std::string> Styles() {
    std::set<std::string> styles{Next().text};
    while (!AtEnd() && Peek().text == "|") {
      Next();
      styles.insert(Next().text);
    }
    return styles;
  }

 private:
  std::vector<Token> m_tokens;
  std::size_t m_pos = 0;
};

// Accepts just the statement forms the tests know and throws on others, so new syntax in a
// template has to be taught here before its dialog can be checked.
RcDialog ReadRc(int number) {
  RcReader in(Tokenize(ReadFile(kResources + "dialog_" + std::to_string(number) + ".rc")));
  RcDialog d;
  d.number = in.Number();
  in.Expect("DIALOGEX");
  // The x and y of the dialog are read past and not kept; no test compares them.
  in.Number();
  in.Expect(",");
  in.Number();
  in.Expect(",");
  d.width = in.Number();
  in.Expect(",");
  d.height = in.Number();
  for (std::string word = in.Next().text; word != "BEGIN"; word = in.Next().text) {
    if (word == "STYLE") {
      d.styles = in.Styles();
    } else if (word == "CAPTION") {
      d.caption = in.String();
    } else if (word == "FONT") {
      // After the size and face name, whatever follows up to BEGIN is skipped. FONT therefore has
      // to be the last statement of the header: a STYLE or CAPTION after it would be skipped too.
      d.fontSize = in.Number();
      in.Expect(",");
      d.fontName = in.String();
      while (in.Peek().text != "BEGIN") in.Next();
    } else {
      throw std::runtime_error("unexpected " + word);
    }
  }
  for (std::string word = in.Next().text; word != "END"; word = in.Next().text) {
    if (word != "CONTROL") throw std::runtime_error("unexpected " + word);
    RcControl c;
    c.text = in.String();
    in.Expect(",");
    c.id = in.Number();
    in.Expect(",");
    c.windowClass = in.String();
    in.Expect(",");
    c.styles = in.Styles();
    // Each of the four numbers has a comma before it, also the first, which follows the style
    // list. An extended style after the height would be met as an unexpected "," by the outer
    // loop.
    for (int& v : c.rect) {
      in.Expect(",");
      v = in.Number();
    }
    d.controls.push_back(std::move(c));
  }
  return d;
}

// ---- the .ui side ----

struct UiWidget {
  std::string widgetClass;
  std::string name;
  int geometry[4] = {};  // x, y, width, height in pixels
  std::map<std::string, std::string> props;
  // Gives the same empty string for an unset property and an empty one. Where the difference
  // matters, as for a label's text, callers ask props.count.
  std::string Prop(const std::string& key) const {
    const auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
  }
};

struct UiDialog {
  UiWidget top;
  std::vector<UiWidget> children;
};

// Reads a flat form: one top widget and its direct children in document order. That order is what
// the tests pair with the order of the CONTROL statements.
UiDialog ReadUi(int number) {
  QFile file(QString::fromStdString(kResources + "dialog_" + std::to_string(number) + ".ui"));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the .ui file");
  QXmlStreamReader xml(&file);
  UiDialog d;
  UiWidget* current = nullptr;
  std::string property;
  int depth = 0;
  int rectField = -1;
  while (!xml.atEnd()) {
    xml.readNext();
    const std::string tag = xml.name().toString().toStdString();
    if (xml.isStartElement()) {
      if (tag == "widget") {
        // The first widget is the dialog itself. For a child, emplace_back may move the earlier
        // children, which does no harm because current is replaced at once and points at no older
        // element.
        current = depth++ == 0 ? &d.top : &d.children.emplace_back();
        current->widgetClass = xml.attributes().value("class").toString().toStdString();
        current->name = xml.attributes().value("name").toString().toStdString();
      } else if (tag == "property") {
        property = xml.attributes().value("name").toString().toStdString();
        current->props[property];  // an empty string still counts as set
      } else if (property == "geometry" &&
                 (tag == "x" || tag == "y" || tag == "width" || tag == "height")) {
        // Only remembers which number is coming; the value arrives with the next character data
        // and is stored there.
        rectField = tag == "x" ? 0 : tag == "y" ? 1 : tag == "width" ? 2 : 3;
      } else if (!property.empty() && tag != "rect" && tag != "size" && tag != "font") {
        // Stores the text of the value element, whatever its type. Since the font element itself
        // is passed over, its point size ends up as the value of "font", so "8" can be compared
        // later. With several leaves in one property the last one wins.
        const std::string value = xml.readElementText().toStdString();
        current->props[property] = value;
      }
    } else if (xml.isCharacters() && rectField >= 0) {
      current->geometry[rectField] = xml.text().toInt();
      rectField = -1;
    } else if (xml.isEndElement()) {
      if (tag == "property") property.clear();
      // Back at depth 1 a child has closed, so properties that come after it belong to the dialog
      // again.
      if (tag == "widget" && --depth == 1) current = &d.top;
    }
  }
  // The loop also ends on malformed XML, so without this check a half-read dialog would be
  // returned as complete.
  if (xml.hasError()) throw std::runtime_error(xml.errorString().toStdString());
  return d;
}

// A pixel edge of the Qt template back in dialog units of the 8-point font.
int Units(int pixels, double perUnit) { return static_cast<int>(std::lround(pixels / perUnit)); }

// ---- what a Qt widget is as a Win32 control ----

struct Form {
  const char* windowClass;
  const char* style;  // the style that makes the control what it is
};

// Gives the window class and the one style name that must be present; further styles are checked
// in the tests. The pointers are to string literals and stay valid.
Form WinFormOf(const UiWidget& w) {
  const std::string& k = w.widgetClass;
  if (k == "QGroupBox") return {"Button", "BS_GROUPBOX"};
  if (k == "QFrame") return {"Static", "SS_ETCHEDVERT"};
  // Must come before the general label case: a label without a text property is a picture, while
  // one with an empty text is still a text label.
  if (k == "QLabel" && !w.props.count("text")) return {"Static", "SS_BITMAP"};
  if (k == "QLabel")
    return {"Static", w.Prop("wordWrap") == "true" ? "SS_LEFT" : "SS_LEFTNOWORDWRAP"};
  if (k == "QLineEdit") return {"Edit", "ES_AUTOHSCROLL"};
  if (k == "QPlainTextEdit") return {"Edit", "ES_MULTILINE"};
  if (k == "QCheckBox") return {"Button", "BS_AUTOCHECKBOX"};
  if (k == "QRadioButton") return {"Button", "BS_AUTORADIOBUTTON"};
  if (k == "QPushButton")
    return {"Button", w.Prop("default") == "true" ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON"};
  if (k == "QSlider")
    return {"msctls_trackbar32", w.Prop("orientation") == "Qt::Vertical" ? "TBS_VERT" : "TBS_HORZ"};
  // Matches no window class, so a widget type not listed above fails the comparison instead of
  // being skipped.
  return {"?", "?"};
}

// Focusable here means reachable by Tab in Win32 terms: the kind takes focus and the template has
// not set Qt::NoFocus.
bool TakesFocus(const UiWidget& w) {
  static const std::set<std::string> focusable{"QLineEdit",   "QPlainTextEdit", "QCheckBox",
                                               "QPushButton", "QSlider",        "QRadioButton"};
  return focusable.count(w.widgetClass) && w.Prop("focusPolicy") != "Qt::NoFocus";
}

// Qt makes radio buttons exclusive by default, so an unset property counts as true; only an
// explicit "false" marks an indicator.
bool ExclusiveRadio(const UiWidget& w) {
  return w.widgetClass == "QRadioButton" && w.Prop("autoExclusive") != "false";
}

// The parameter is the template number, so each TEST_P runs once per entry of kTemplates.
class DialogResources : public testing::TestWithParam<int> {};

TEST_P(DialogResources, DialogMatchesItsQtTemplate) {
  const RcDialog rc = ReadRc(GetParam());
  const UiDialog ui = ReadUi(GetParam());
  EXPECT_EQ(rc.number, GetParam());
  EXPECT_EQ(ui.top.Prop("templateId"), std::to_string(GetParam()));
  EXPECT_EQ(rc.caption, ui.top.Prop("windowTitle"));
  // Four horizontal units span 6 pixels and eight vertical ones 13, hence 1.5 and 1.625. A width
  // of 300 pixels is 200 units.
  EXPECT_EQ(rc.width, Units(ui.top.geometry[2], 1.5));
  EXPECT_EQ(rc.height, Units(ui.top.geometry[3], 1.625));
  EXPECT_EQ(rc.fontSize, 8);
  EXPECT_EQ(ui.top.Prop("font"), "8");
  EXPECT_EQ(rc.fontName, "MS Shell Dlg");
  EXPECT_TRUE(rc.styles.count("DS_SHELLFONT") && rc.styles.count("WS_CAPTION") &&
              rc.styles.count("WS_POPUP"));
  // The configuration dialog has no close box: it ends by OK or Cancel only.
  EXPECT_EQ(rc.styles.count("WS_SYSMENU") != 0, GetParam() != 4016);
}

// The controls in the same order (the tab order of both views), with the
// same ids, kinds, captions, places and tab stops.
TEST_P(DialogResources, ControlsMatchTheQtTemplateInOrder) {
  const RcDialog rc = ReadRc(GetParam());
  const UiDialog ui = ReadUi(GetParam());
  ASSERT_EQ(rc.controls.size(), ui.children.size());
  for (std::size_t i = 0; i < rc.controls.size(); ++i) {
    const RcControl& c = rc.controls[i];
    const UiWidget& w = ui.children[i];
    SCOPED_TRACE(w.name + " (control " + std::to_string(c.id) + ")");
    const std::string uiId = w.Prop("controlId");
    // A widget without a controlId must be a control with id -1, the usual Win32 id for statics
    // that code does not address.
    EXPECT_EQ(c.id, uiId.empty() ? -1 : std::stoi(uiId));
    const Form form = WinFormOf(w);
    EXPECT_EQ(c.windowClass, form.windowClass);
    EXPECT_TRUE(c.Has(form.style)) << "no " << form.style;
    // Pictures and sliders have neither property, so their Win32 text must be empty.
    const std::string text = w.widgetClass == "QGroupBox" ? w.Prop("title") : w.Prop("text");
    if (c.windowClass != "Edit") {
      EXPECT_EQ(c.text, text);
    }
    // Win32 shows a line break in a button caption only with BS_MULTILINE.
    if (c.windowClass == "Button" && !c.Has("BS_GROUPBOX")) {
      // Checked both ways: a caption with a line break needs the style, and one without must not
      // have it.
      EXPECT_EQ(c.Has("BS_MULTILINE"), text.find('\n') != std::string::npos);
    }
    if (c.windowClass == "Edit") {
      EXPECT_EQ(c.Has("ES_READONLY"), w.Prop("readOnly") == "true");
    }
    if (c.windowClass == "msctls_trackbar32") {
      EXPECT_EQ(c.Has("TBS_BOTH"), w.Prop("tickPosition") == "QSlider::TicksBothSides");
    }
    // Edges, not sizes: the Qt template rounds each edge to a pixel.
    const int* g = w.geometry;
    const int* r = c.rect;
    EXPECT_EQ(r[0], Units(g[0], 1.5));
    EXPECT_EQ(r[1], Units(g[1], 1.625));
    EXPECT_EQ(r[0] + r[2], Units(g[0] + g[2], 1.5));
    // Comparing heights could fail on correct files. Top 4 and height 3 give edges at 6.5 and
    // 11.375 pixels, rounded to 7 and 11; those 4 pixels come back as 2 units, not 3. The edges
    // come back as 4 and 7, which is right.
    EXPECT_EQ(r[1] + r[3], Units(g[1] + g[3], 1.625));
    // Win32 keeps one tab stop for an exclusive set of radio buttons and
    // moves it to the checked one; that is checked below.
    if (!ExclusiveRadio(w)) {
      EXPECT_EQ(c.Has("WS_TABSTOP"), TakesFocus(w));
    }
  }
}

// A Win32 group (from one WS_GROUP control to the next) is what auto radio
// buttons are exclusive in: an exclusive set of the Qt template is one group
// with one tab stop, and an indicator is alone in its group.
TEST_P(DialogResources, RadioGroupsAreTheQtExclusiveSets) {
  const RcDialog rc = ReadRc(GetParam());
  const UiDialog ui = ReadUi(GetParam());
  ASSERT_EQ(rc.controls.size(), ui.children.size());
  // Starts with one empty group for controls ahead of the first WS_GROUP. A WS_GROUP on a control
  // of another kind also opens a group, so many groups hold no radio button and are skipped below.
  std::vector<std::vector<std::size_t>> groups{{}};  // radio buttons of each group
  for (std::size_t i = 0; i < rc.controls.size(); ++i) {
    if (rc.controls[i].Has("WS_GROUP")) groups.emplace_back();
    if (rc.controls[i].Has("BS_AUTORADIOBUTTON")) groups.back().push_back(i);
  }
  // All exclusive radio buttons of a dialog count as one set, so a template with two separate sets
  // would need this test extended.
  std::vector<std::size_t> exclusive;
  for (std::size_t i = 0; i < ui.children.size(); ++i)
    if (ExclusiveRadio(ui.children[i])) exclusive.push_back(i);
  for (const auto& group : groups) {
    if (group.empty()) continue;
    if (ExclusiveRadio(ui.children[group.front()])) {
      // Compares whole index lists, so a button missing from the group, an indicator inside it or
      // a set split by a stray WS_GROUP fails.
      EXPECT_EQ(group, exclusive);
      EXPECT_EQ(std::count_if(group.begin(), group.end(),
                              [&](std::size_t i) { return rc.controls[i].Has("WS_TABSTOP"); }),
                1);
    } else {
      EXPECT_EQ(group.size(), 1u) << "indicator " << rc.controls[group.front()].id
                                  << " shares its group";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogResources, testing::ValuesIn(kTemplates));

// Returns the first control with the id, or null. The pointer is into d.controls, so the dialog
// must outlive it.
const RcControl* Find(const RcDialog& d, int id) {
  for (const RcControl& c : d.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Every bound id names a control of its kind in its dialog's resource, and
// every editing control of that resource is bound exactly once.
TEST(DialogResourceIds, BindingTablesNameTheirControls) {
  const struct {
    int number;
    std::span<const ControlBinding> table;
  } dialogs[] = {{4016, ConfigDialogModel::Table()},
                 {4027, PendantDialogModel::Table()},
                 {4028, LcdPwmDialogModel::Table()}};
  // Kinds not named here are taken to be edit fields, so a new kind of another sort needs its own
  // case.
  const auto styleFor = [](ControlKind kind) {
    switch (kind) {
      case ControlKind::Check:
        return "BS_AUTOCHECKBOX";
      case ControlKind::Trackbar:
        return "TBS_BOTH";
      case ControlKind::RadioGroup:
        return "BS_AUTORADIOBUTTON";
      default:
        return "ES_AUTOHSCROLL";
    }
  };
  for (const auto& [number, table] : dialogs) {
    SCOPED_TRACE(number);
    const RcDialog rc = ReadRc(number);
    std::map<int, int> bound;
    for (const ControlBinding& b : table) {
      // A radio group is one binding over consecutive ids: a controlId of 100 with a radioCount of
      // 3 covers 100, 101 and 102.
      const int count = b.kind == ControlKind::RadioGroup ? b.radioCount : 1;
      for (int id = b.controlId; id < b.controlId + count; ++id) {
        ++bound[id];
        const RcControl* c = Find(rc, id);
        ASSERT_NE(c, nullptr) << "no control " << id;
        EXPECT_TRUE(c->Has(styleFor(b.kind))) << id;
        // Works in both directions: a read-only binding needs a read-only field, and a field the
        // user can type in must not be bound as ReadOnly16.
        if (c->windowClass == "Edit") {
          EXPECT_EQ(c->Has("ES_READONLY"), b.kind == ControlKind::ReadOnly16) << id;
        }
      }
    }
    for (const RcControl& c : rc.controls) {
      // Push buttons and group boxes share the class "Button" with check boxes and radio buttons,
      // so those are told apart by style.
      const bool editing = c.windowClass == "Edit" || c.windowClass == "msctls_trackbar32" ||
                           c.Has("BS_AUTOCHECKBOX") || c.Has("BS_AUTORADIOBUTTON");
      if (editing) {
        // An editing control that no table names gets a count of 0 from the map here, and one
        // named twice has 2; both fail.
        EXPECT_EQ(bound[c.id], 1) << "control " << c.id;
      }
    }
  }
}

TEST(DialogResourceIds, NamedIdsNameTheirControls) {
  const RcDialog config = ReadRc(4016), pendant = ReadRc(4027), lcdPwm = ReadRc(4028);
  const RcDialog author = ReadRc(4024), hostMaker = ReadRc(4025), deviceMaker = ReadRc(4026);
  // One row per id, with the dialogs that must contain it and the style it must have in each of
  // them. The pointers refer to the dialogs read above, which live until the test ends.
  const struct {
    int id;
    std::vector<const RcDialog*> dialogs;
    const char* style;
  } named[] = {
      {ids::kOk,
       {&config, &pendant, &lcdPwm, &author, &hostMaker, &deviceMaker},
       "BS_DEFPUSHBUTTON"},
      {ids::kCancel, {&config, &pendant, &lcdPwm}, "BS_PUSHBUTTON"},
      {ids::kHelp, {&config}, "BS_PUSHBUTTON"},
      {ids::kAboutAuthor, {&config}, "BS_PUSHBUTTON"},
      {ids::kAboutDeviceMaker, {&config}, "BS_PUSHBUTTON"},
      {ids::kAboutHostMaker, {&config}, "BS_PUSHBUTTON"},
      {ids::kPendantConfig, {&config}, "BS_PUSHBUTTON"},
      {ids::kLcdPwmConfig, {&config}, "BS_PUSHBUTTON"},
      {ids::kKeyUledCount, {&config}, "ES_READONLY"},
      {ids::kUdroCount, {&config}, "ES_READONLY"},
      {ids::kTextContrastSlider, {&lcdPwm}, "TBS_HORZ"},
      {ids::kBackLightSlider, {&lcdPwm}, "TBS_VERT"},
      {ids::kTextContrastValue, {&lcdPwm}, "ES_AUTOHSCROLL"},
      {ids::kBackLightValue, {&lcdPwm}, "ES_AUTOHSCROLL"},
      {ids::kPendantTypeFirst, {&pendant}, "BS_AUTORADIOBUTTON"},
      {ids::kAboutText, {&author, &hostMaker, &deviceMaker}, "ES_MULTILINE"},
      {ids::kWebButton, {&author, &deviceMaker}, "BS_PUSHBUTTON"},
      {ids::kHostWebButton, {&hostMaker}, "BS_PUSHBUTTON"},
  };
  for (const auto& n : named) {
    for (const RcDialog* d : n.dialogs) {
      const RcControl* c = Find(*d, n.id);
      ASSERT_NE(c, nullptr) << "dialog " << d->number << ": no control " << n.id;
      EXPECT_TRUE(c->Has(n.style)) << "dialog " << d->number << ": control " << n.id;
    }
  }
  // The encoder check boxes and, after them, the message edits are runs of consecutive ids, so
  // their templates must number them without gaps.
  for (int k = 0; k < ids::kEncoderChecks; ++k)
    EXPECT_TRUE(Find(config, ids::kFirstEncoderCheck + k)->Has("BS_AUTOCHECKBOX"));
  for (int k = 0; k < ids::kMessageEdits; ++k)
    EXPECT_TRUE(Find(config, ids::kFirstMessageEdit + k)->Has("ES_AUTOHSCROLL"));
}

// The monitor's indicators are its radio buttons, in pin order, none a tab stop.
TEST(DialogResourceIds, MonitorIndicatorsInPinOrder) {
  const RcDialog monitor = ReadRc(4015);
  // Collected in the order of the CONTROL statements, so the comparison at the end catches a
  // swapped, missing or extra indicator as well as a wrong id.
  std::vector<int> radios;
  for (const RcControl& c : monitor.controls) {
    if (!c.Has("BS_AUTORADIOBUTTON")) continue;
    radios.push_back(c.id);
    EXPECT_EQ(c.text, " ");
    EXPECT_EQ(c.rect[2], 10);
    EXPECT_EQ(c.rect[3], 10);
    EXPECT_FALSE(c.Has("WS_TABSTOP")) << c.id;
  }
  std::vector<int> pins;
  for (int pin = 1; pin <= 55; ++pin) pins.push_back(MonitorIndicatorId(pin));
  EXPECT_EQ(radios, pins);
}

// The file the DLL compiles takes every template and the manifest that asks
// for the version 6 common controls.
TEST(DialogResourceIds, AllTemplatesAndTheManifestAreGathered) {
  // Searched as raw text because Tokenize drops # lines, which are what has to be found here. The
  // match is exact, down to the single space after #include.
  const std::string all = ReadFile(kResources + "dialogs.rc");
  for (int number : kTemplates)
    EXPECT_NE(all.find("#include \"dialog_" + std::to_string(number) + ".rc\""), std::string::npos)
        << number;
  // In a resource script this is resource id 2 of type 24, the manifest type; Windows looks for a
  // DLL's own manifest under id 2.
  EXPECT_NE(all.find("2 24 \"quilex.manifest\""), std::string::npos);
  const std::string manifest = ReadFile(kResources + "quilex.manifest");
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
}

}  // namespace
}  // namespace quilex
