// Whole document members from tests/data, concatenated in the order the
// archive tool writes them, through the extractor the entry point picks.

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "extractors/open_doc_parser.h"
#include "extractors/xml_parser.h"

namespace {

std::string read_members(std::initializer_list<const char*> members) {
  std::string stream;
  for (const char* member : members) {
    const std::string path = std::string(EXTRACTORS_TEST_DATA) + "/" + member;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    stream.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return stream;
}

std::string office_open_xml_text(std::initializer_list<const char*> members) {
  XmlParser p;
  p.parse_html(read_members(members), "utf-8", true);
  return p.dump;
}

TEST(OfficeOpenXmlDocument, WordProcessing) {
  EXPECT_EQ(office_open_xml_text({"wordprocessing/document.xml"}),
            "First Second Hello big worldtwo spaces after 123 Grüße, 日本 Q&A <ok> tab");
}

// The cells show their strings whichever member comes first; the string no
// cell shows and the formula give nothing.
TEST(OfficeOpenXmlDocument, SharedStringsAndSheetInEitherOrder) {
  EXPECT_EQ(office_open_xml_text({"spreadsheet/sharedStrings.xml", "spreadsheet/sheet1.xml"}),
            "Name Total 42 42 inline");
  EXPECT_EQ(office_open_xml_text({"spreadsheet/sheet1.xml", "spreadsheet/sharedStrings.xml"}),
            "Name Total 42 42 inline");
}

TEST(OfficeOpenXmlDocument, Slide) {
  EXPECT_EQ(office_open_xml_text({"presentation/slide1.xml"}), "Title Sous-titre café 3");
}

TEST(OpenDocumentDocument, ContentThenStylesWithMasterPages) {
  OpenDocParser p;
  p.parse_html(read_members({"opendocument/content.xml", "opendocument/styles.xml"}));
  EXPECT_EQ(p.dump,
            "Heading Body  text with gaps and tab break Grüße 日本 & more "
            "item cell First header Page 1");  // the two other master pages are unused
  EXPECT_EQ(p.master_page_name, "First_20_Page");
}

}  // namespace
