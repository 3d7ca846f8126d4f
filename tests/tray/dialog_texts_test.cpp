// The dialogs of Velmora's resource script speak Traditional Chinese, as its
// menu does: once the product's name and version are taken out, no caption
// or control text holds a Latin letter. (The calibration messages of the
// string table are English by design and are not dialog texts.)
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tray/tray_resources.h"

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

// The string table's texts by id: IDS_ names resolved through the resource
// header, the script's escapes (\n, \\, "") undone.
std::map<uint32_t, std::string> StringTable(const std::string& scriptPath, const std::string& headerPath) {
  std::map<std::string, uint32_t> ids;
  std::ifstream header(headerPath);
  for (std::string line; std::getline(header, line);) {
    std::istringstream words(line);
    std::string define, name;
    uint32_t id = 0;
    if (words >> define >> name >> id && define == "#define" && name.starts_with("IDS_")) ids[name] = id;
  }
  std::map<uint32_t, std::string> table;
  std::ifstream script(scriptPath);
  bool inTable = false;
  for (std::string line; std::getline(script, line);) {
    if (line.starts_with("STRINGTABLE")) inTable = true;
    if (!inTable) continue;
    if (line.starts_with("END")) break;
    std::string name, raw;
    if (!QuotedAfterKeyword(line, name, raw) || !ids.count(name)) continue;
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        text += raw[i + 1] == 'n' ? '\n' : raw[i + 1];
        ++i;
      } else {
        text += raw[i];
      }
    }
    table[ids[name]] = text;
  }
  return table;
}

// The tray's texts exist twice: in the resource script the Windows program
// loads, and as UTF-8 copies the portable logic hands its ports. They must
// not drift apart.
TEST(StringTable, HoldsEveryTextTheTrayUsesLetterForLetter) {
  const std::map<uint32_t, std::string> table = StringTable(VELMORA_RC, VELMORA_RESOURCE_HEADER);
  const platform::UiText texts[] = {text::kAbout,
                                    text::kExit,
                                    text::kCalibrate,
                                    text::kCalibrationDataError,
                                    text::kCaption,
                                    text::kLightInterference,
                                    text::kIllegalParameter,
                                    text::kSettings,
                                    text::kAutorunOnFailed,
                                    text::kAutorunOffFailed};
  EXPECT_EQ(table.size(), std::size(texts)) << "the string table and the tray's texts list different strings";
  for (const platform::UiText& text : texts) {
    const auto entry = table.find(text.stringId);
    ASSERT_NE(entry, table.end()) << "string " << text.stringId << " is not in " << VELMORA_RC;
    EXPECT_EQ(entry->second, text.utf8) << "string " << text.stringId;
  }
}

}  // namespace
}  // namespace wb::tray::testing
