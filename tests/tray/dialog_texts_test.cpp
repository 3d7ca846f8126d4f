// The dialogs of Velmora's resource script speak Traditional Chinese, as its
// menu does: once the product's name and version are taken out, no caption
// or control text holds a Latin letter. (The calibration messages of the
// string table are English by design and are not dialog texts.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wb::tray::testing {
namespace {

struct DialogText {
  std::string dialog;
  std::string text;
};

// The first token of a line, and the quoted string that follows it, if any.
bool QuotedAfterKeyword(const std::string& line, std::string& keyword, std::string& text) {
  std::istringstream in(line);
  if (!(in >> keyword)) return false;
  in >> std::ws;
  if (in.peek() != '"') return false;
  in.get();
  text.clear();
  for (char c; in.get(c) && c != '"';) text += c;
  return true;
}

// Captions and control texts of every DIALOGEX template.
std::vector<DialogText> DialogTexts(const std::string& path) {
  std::ifstream script(path);
  std::vector<DialogText> texts;
  std::string dialog;
  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (second == "DIALOGEX") {
      dialog = first;
      continue;
    }
    if (dialog.empty()) continue;
    if (first == "END") {
      dialog.clear();
      continue;
    }
    std::string keyword, text;
    if (QuotedAfterKeyword(line, keyword, text) && keyword != "FONT") texts.push_back({dialog, text});
  }
  return texts;
}

std::string WithoutNames(std::string text) {
  for (const std::string name : {"Tabrix LT Drivers", "V7.0"}) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.erase(at, name.size());
  }
  // Escapes such as \n are no words.
  for (size_t at; (at = text.find('\\')) != std::string::npos;) text.erase(at, 2);
  return text;
}

bool HasLatinLetter(const std::string& text) {
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

TEST(DialogTexts, AreTraditionalChineseApartFromTheProductsName) {
  const std::vector<DialogText> texts = DialogTexts(VELMORA_RC);
  ASSERT_FALSE(texts.empty()) << "no dialog texts read from " << VELMORA_RC;
  bool aboutHasContactText = false;
  for (const DialogText& entry : texts) {
    EXPECT_FALSE(HasLatinLetter(WithoutNames(entry.text))) << entry.dialog << ": \"" << entry.text << "\"";
    if (entry.dialog == "IDD_ABOUT" && WithoutNames(entry.text).size() > 30) aboutHasContactText = true;
  }
  EXPECT_TRUE(aboutHasContactText) << "the About box has no contact block";
}

}  // namespace
}  // namespace wb::tray::testing
