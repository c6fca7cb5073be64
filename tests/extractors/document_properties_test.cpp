// Document properties: the property members of both families give their
// fields, in one pass with the text, wherever they stand among the members,
// and nothing of them reaches the text; bad values are left out.

#include "extractors/document_properties.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "extractors/open_doc_parser.h"
#include "extractors/xml_parser.h"

namespace {

// Every value of a DocumentProperties, compared at once.
struct Values {
  std::string title, description, authors, keywords, languages, organizations;
  // std::nullopt and 0 are different results: PagesZero expects a count of 0, while PagesNegative
  // expects no count at all. Both dates are seconds since 1970-01-01 in UTC, so dates before that
  // year are negative.
  std::optional<std::int64_t> created, modified, pages;
  // A copy with one field set.
  Values with(std::string Values::*field, std::string value) const {
    Values v = *this;
    v.*field = std::move(value);
    return v;
  }
  Values with(std::optional<std::int64_t> Values::*field, std::int64_t value) const {
    Values v = *this;
    v.*field = value;
    return v;
  }
  bool operator==(const Values& o) const {
    // All nine fields take part. A field added to the struct has to be added here, in PrintTo and
    // in values_of as well; left out here, a wrong value in it would pass unnoticed.
    return title == o.title && description == o.description && authors == o.authors && keywords == o.keywords &&
           languages == o.languages && organizations == o.organizations && created == o.created &&
           modified == o.modified && pages == o.pages;
  }
};

// Has to stand above PrintTo for Values: both operand types belong to namespace std, so
// argument-dependent lookup does not search this namespace, and the operator is found by ordinary
// lookup of an earlier declaration. An absent number prints as none, which keeps it apart from 0.
std::ostream& operator<<(std::ostream& os, const std::optional<std::int64_t>& v) { return v ? os << *v : os << "none"; }

void PrintTo(const Values& v, std::ostream* os) {
  *os << "{title=" << v.title << " description=" << v.description << " authors=" << v.authors
      << " keywords=" << v.keywords << " languages=" << v.languages << " organizations=" << v.organizations
      << " created=" << v.created << " modified=" << v.modified << " pages=" << v.pages << "}";
}

Values values_of(const DocumentProperties& p) {
  // Aggregate initialization goes by position, so this list has to follow the declaration order in
  // Values. Two strings swapped here, such as authors and keywords, would still compile and make
  // correct values look wrong.
  return {p.title(),         p.description(),   p.authors(),           p.keywords(),       p.languages(),
          p.organizations(), p.creation_date(), p.modification_date(), p.number_of_pages()};
}

enum class Family { office_open_xml, opendocument };

struct PropertyCase {
  const char* name;
  Family family;
  std::string stream;  // the members as 7-Zip prints them
  std::string text;
  Values values;
};

void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

class DocumentPropertiesTest : public testing::TestWithParam<PropertyCase> {};

TEST_P(DocumentPropertiesTest, TextAndValues) {
  const PropertyCase& c = GetParam();
  // Each branch builds a new parser, so no text, owed space or property carries over from another
  // row. Dump and properties are read after the same parse_html call: a property value that leaks
  // into the text fails the first check, and one that is lost or mixed up fails the second.
  if (c.family == Family::office_open_xml) {
    XmlParser p;
    p.parse_html(c.stream);
    EXPECT_EQ(p.dump, c.text);
    EXPECT_EQ(values_of(p.properties), c.values);
  } else {
    OpenDocParser p;
    p.parse_html(c.stream);
    EXPECT_EQ(p.dump, c.text);
    EXPECT_EQ(values_of(p.properties), c.values);
  }
}

// Objects at namespace scope in one file are initialized from top to bottom, so this string has to
// stay above word_body, the other members and property_cases, whose initializers read it directly
// or through core, app and meta. Members built from it bring their own declaration, so a joined
// stream has further ones in its middle.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

std::string core(const std::string& fields) {
  return declaration +
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">" +
         fields + "</cp:coreProperties>";
}

// The fixed elements around the fields are decoys. A row that expects an empty dump also proves
// that "Normal.dotm", "Title" and "16.0000" stay out of the text, and one that expects Values{}
// proves that the 4 of TotalTime is not taken for a page count, nor the nested Title for the
// title.
std::string app(const std::string& fields) {
  return declaration +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Template>Normal.dotm</Template><TotalTime>4</TotalTime>" +
         fields +
         "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Title</vt:lpstr>"
         "</vt:variant></vt:vector></HeadingPairs><AppVersion>16.0000</AppVersion></Properties>";
}

// Writer and the 3 of editing-cycles are the decoys of this family: neither may show up in the
// dump or as a value. The root declares just the office prefix, and the rows expect the dc: and
// meta: fields to be read all the same.
std::string meta(const std::string& fields) {
  return declaration +
         "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "office:version=\"1.3\"><office:meta><meta:generator>Writer</meta:generator>" +
         fields + "<meta:editing-cycles>3</meta:editing-cycles></office:meta></office:document-meta>";
}

const std::string word_body =
    declaration + "<w:document><w:body><w:p><w:r><w:t>Body text</w:t></w:r></w:p></w:body></w:document>";
const std::string word_header = declaration + "<w:hdr><w:p><w:r><w:t>Header</w:t></w:r></w:p></w:hdr>";
const std::string odf_content = declaration +
                                "<office:document-content><office:body><office:text><text:p>Body text</text:p>"
                                "</office:text></office:body></office:document-content>";
const std::string odf_styles = declaration +
                               "<office:document-styles><office:master-styles><style:master-page "
                               "style:name=\"Standard\"><style:footer><text:p>Footer</text:p></style:footer>"
                               "</style:master-page></office:master-styles></office:document-styles>";

// The title has a doubled space and a newline to fold. In the keywords both semicolon and comma
// separate, but the semicolon that ends the ampersand reference must not, and the empty pieces at
// the end vanish. Finance is a subject beside a description and gives nothing, and neither do the
// revision and the category.
const std::string all_core_fields =
    "<dc:title>Annual  report\n2024</dc:title><dc:subject>Finance</dc:subject><dc:creator>Ann Lee</dc:creator>"
    "<cp:keywords>budget; plan , &amp;review;;</cp:keywords><dc:description> The year&#x2019;s figures "
    "</dc:description><cp:lastModifiedBy>Bob</cp:lastModifiedBy><cp:revision>7</cp:revision>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-01T10:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-03-02T11:30:15+01:00</dcterms:modified>"
    "<dc:language>en-GB</dc:language><cp:category>Reports</cp:category>";
// Ann Lee comes from dc:creator and Bob from cp:lastModifiedBy. 2024-03-01 begins at 1709251200,
// and ten hours add 36000, giving 1709287200. The modification time is written with +01:00, so
// 11:30:15 is 10:30:15 in UTC: 1709337600 + 37815 = 1709375415. Company and page count stay empty
// because they come from the extended member.
const Values all_core_values = {"Annual report 2024",
                                "The year\u2019s figures",
                                "Ann Lee; Bob",
                                "budget, plan, &review",
                                "en-GB",
                                "",
                                1709287200,
                                1709375415,
                                std::nullopt};

// The first author is meta:initial-creator here, and dc:creator takes the second place that
// cp:lastModifiedBy has in the core member. Keywords come one to an element, and the empty one
// adds no separator. The page count is an attribute between two other counts, 0 and 3, that must
// not be taken in its place. The user-defined Client must reach neither the text nor the
// organizations.
const std::string all_meta_fields =
    "<dc:title>Annual report</dc:title><dc:description>Figures</dc:description><dc:subject>Finance</dc:subject>"
    "<meta:initial-creator>Ann Lee</meta:initial-creator><dc:creator>Bob</dc:creator>"
    "<meta:keyword>budget</meta:keyword><meta:keyword> plan </meta:keyword><meta:keyword/>"
    "<meta:creation-date>2024-03-01T10:00:00.123456789</meta:creation-date><dc:date>2024-03-02T11:30:15Z</dc:date>"
    "<dc:language>de-DE</dc:language><meta:user-defined meta:name=\"Client\">Acme</meta:user-defined>"
    "<meta:document-statistic meta:table-count=\"0\" meta:page-count=\"12\" meta:word-count=\"3\"/>";
// The creation date has no zone and a nine-digit fraction; it counts as UTC and the fraction is
// dropped, so it equals the core date, 1709287200. The modification date is in UTC here, hence
// 3600 more than in all_core_values.
const Values all_meta_values = {"Annual report", "Figures", "Ann Lee; Bob", "budget, plan", "de-DE", "", 1709287200,
                                1709379015,      12};

// Some rows fix a precedence. Slides 9 written before Pages 2 gives 2, so the slides do not win by
// standing first, yet Slides 3 is used when Pages holds "many". A blank description lets the
// subject through. Self-closing roots must end property reading at once, or the text members
// behind them would be swallowed. A Properties root without a namespace counts as a property
// member, but one in urn:other is ordinary text and yields "5".
const PropertyCase property_cases[] = {
    // Each field of each vocabulary: see MembersStandAnywhere.
    {"ExtendedPagesAndCompany", Family::office_open_xml,
     word_body + app("<Pages>4</Pages><Words>120</Words><Company> Acme  Ltd </Company>"), "Body text",
     Values{}.with(&Values::pages, 4).with(&Values::organizations, "Acme Ltd")},
    {"ExtendedSlidesWithoutPages", Family::office_open_xml, app("<Slides>9</Slides><Notes>2</Notes>") + word_body,
     "Body text", Values{}.with(&Values::pages, 9)},
    {"ExtendedPagesBeforeSlides", Family::office_open_xml, app("<Slides>9</Slides><Pages>2</Pages>"), "",
     Values{}.with(&Values::pages, 2)},
    {"BothMembersAroundTheText", Family::office_open_xml,
     app("<Company>Acme</Company>") + word_body + core("<dc:title>T</dc:title>"), "Body text",
     Values{}.with(&Values::title, "T").with(&Values::organizations, "Acme")},

    // Fallbacks and how the authors join.
    {"CoreSubjectWithoutDescription", Family::office_open_xml,
     core("<dc:subject>Finance</dc:subject><dc:description> </dc:description>"), "",
     Values{}.with(&Values::description, "Finance")},
    {"MetaSubjectWithoutDescription", Family::opendocument, meta("<dc:subject>Finance</dc:subject>"), "",
     Values{}.with(&Values::description, "Finance")},
    {"CoreSameAuthorOnce", Family::office_open_xml,
     core("<dc:creator>Ann</dc:creator><cp:lastModifiedBy>Ann</cp:lastModifiedBy>"), "",
     Values{}.with(&Values::authors, "Ann")},
    {"CoreLastModifierAlone", Family::office_open_xml, core("<cp:lastModifiedBy>Bob</cp:lastModifiedBy>"), "",
     Values{}.with(&Values::authors, "Bob")},
    {"MetaCreatorAlone", Family::opendocument, meta("<dc:creator>Bob</dc:creator>"), "",
     Values{}.with(&Values::authors, "Bob")},

    // The forms other writers use: other prefixes, the default namespace,
    // empty elements.
    {"PrefixedExtendedAndUnprefixedCore", Family::office_open_xml,
     "<ap:Properties xmlns=\"x\" xmlns:ap=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-"
     "properties\"><ap:Application>Word</ap:Application><ap:Company>Acme</ap:Company><ap:Pages>1</ap:Pages>"
     "</ap:Properties><coreProperties xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-"
     "properties\"><dc:title /><keywords>a;b</keywords></coreProperties>" +
         word_body,
     "Body text",
     Values{}.with(&Values::keywords, "a, b").with(&Values::organizations, "Acme").with(&Values::pages, 1)},
    {"StrictExtendedNamespace", Family::office_open_xml,
     "<Properties xmlns=\"http://purl.oclc.org/ooxml/officeDocument/extendedProperties\"><Pages>5</Pages>"
     "</Properties>",
     "", Values{}.with(&Values::pages, 5)},
    {"ExtendedWithoutANamespace", Family::office_open_xml, "<Properties><Pages>4</Pages>x</Properties>", "",
     Values{}.with(&Values::pages, 4)},
    {"PropertiesOfAnotherNamespaceAreText", Family::office_open_xml,
     "<Properties xmlns=\"urn:other\"><Pages>5</Pages></Properties>", "5", Values{}},
    {"EmptyMembersWithAttributes", Family::office_open_xml,
     declaration +
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>" +
         word_body +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"/>" +
         word_header,
     "Body text Header", Values{}},
    {"EmptyFieldWithAttributes", Family::office_open_xml,
     core("<dcterms:created xsi:type=\"dcterms:W3CDTF\"/><dcterms:modified xsi:type=\"dcterms:W3CDTF\">"
          "2024-03-01</dcterms:modified>"),
     "", Values{}.with(&Values::modified, 1709251200)},
    {"EmptyMetaAfterAnEmptyMasterPage", Family::opendocument,
     odf_content +
         "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name="
         "\"pm1\"/></office:master-styles>\n" +
         meta("") + "\n",
     "Body text", Values{}},
    {"MembersWithoutFields", Family::office_open_xml, core("") + word_body + app(""), "Body text", Values{}},
    {"MetaWithoutFields", Family::opendocument, odf_content + meta(""), "Body text", Values{}},
    {"FieldsOutsideAMemberAreText", Family::office_open_xml, "<w:t>a</w:t><dc:title>b</dc:title><Pages>3</Pages>",
     "a b 3", Values{}},
    {"AnnotationAuthorStaysInTheText", Family::opendocument,
     "<office:body><office:annotation><dc:creator>Ann</dc:creator><dc:date>2024-01-01</dc:date>"
     "<text:p>note</text:p></office:annotation></office:body>",
     "Ann note", Values{}},

    // Values: the first field that gives text counts, strings folded.
    {"FirstTitleCounts", Family::office_open_xml,
     core("<dc:title/><dc:title>First</dc:title><dc:title>Second</dc:title>"), "",
     Values{}.with(&Values::title, "First")},
    {"TitleFoldedAndDecoded", Family::office_open_xml,
     core("<dc:title>\t R&amp;D &lt;draft&gt;\r\n  caf&#233; </dc:title>"), "",
     Values{}.with(&Values::title, "R&D <draft> caf\u00e9")},
    {"MetaTitleFromCdata", Family::opendocument, meta("<dc:title><![CDATA[A <b> c]]></dc:title>"), "",
     Values{}.with(&Values::title, "A <b> c")},
    {"TitleInLatin1Member", Family::office_open_xml,
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><cp:coreProperties><dc:title>caf\xe9</dc:title>"
     "</cp:coreProperties>",
     "", Values{}.with(&Values::title, "caf\u00e9")},

    // Bad values are left out.
    {"MetaDateNotIso", Family::opendocument, meta("<dc:date>yesterday</dc:date>"), "", Values{}},
    {"PagesNegative", Family::office_open_xml, app("<Pages>-1</Pages>"), "", Values{}},
    {"PagesFraction", Family::office_open_xml, app("<Pages>2.5</Pages>"), "", Values{}},
    {"PagesAboveBillion", Family::office_open_xml, app("<Pages>1000000001</Pages>"), "", Values{}},
    {"PagesBillion", Family::office_open_xml, app("<Pages>1000000000</Pages>"), "",
     Values{}.with(&Values::pages, 1000000000)},
    {"PagesZero", Family::office_open_xml, app("<Pages>0</Pages>"), "", Values{}.with(&Values::pages, 0)},
    {"PagesBadThenSlides", Family::office_open_xml, app("<Pages>many</Pages><Slides>3</Slides>"), "",
     Values{}.with(&Values::pages, 3)},
    {"MetaPagesBad", Family::opendocument, meta("<meta:document-statistic meta:page-count=\"x1\"/>"), "", Values{}},
    {"MetaPagesReference", Family::opendocument, meta("<meta:document-statistic meta:page-count=\"&#55;\"/>"), "",
     Values{}.with(&Values::pages, 7)},
    {"EmptyFieldsNotStored", Family::opendocument,
     meta("<dc:title> \n </dc:title><meta:keyword> </meta:keyword><dc:language></dc:language>"), "", Values{}},
};

INSTANTIATE_TEST_SUITE_P(Members, DocumentPropertiesTest, testing::ValuesIn(property_cases),
                         [](const testing::TestParamInfo<PropertyCase>& row) { return row.param.name; });

// Every field of each vocabulary, the property member before, between and
// after the text members: the text is what it is without it.
TEST(DocumentPropertiesOrder, MembersStandAnywhere) {
  const std::string word[] = {word_body, word_header};
  const std::string odf[] = {odf_content, odf_styles};
  for (std::size_t at = 0; at <= 2; ++at) {
    SCOPED_TRACE(at);
    std::string word_stream, odf_stream;
    for (std::size_t i = 0; i <= 2; ++i) {
      // The text members keep their order and those behind the slot shift down by one. With at =
      // 1, i = 0 takes word[0], i = 1 the properties and i = 2 word[1]. The subtraction i - 1 is
      // reached just when i > at, so i is at least 1 and the unsigned index cannot wrap.
      word_stream += i == at ? core(all_core_fields) : word[i < at ? i : i - 1];
      odf_stream += i == at ? meta(all_meta_fields) : odf[i < at ? i : i - 1];
    }
    XmlParser x;
    x.parse_html(word_stream);
    EXPECT_EQ(x.dump, "Body text Header");
    EXPECT_EQ(values_of(x.properties), all_core_values);
    OpenDocParser o;
    o.parse_html(odf_stream);
    EXPECT_EQ(o.dump, "Body text Footer");
    EXPECT_EQ(values_of(o.properties), all_meta_values);
  }
}

// Dates: ISO 8601 with or without time, seconds, fraction and zone (none is
// UTC), within the years 1601 to 9999 in UTC; any other is left out. Each
// row is read as a creation date of both vocabularies.
const struct {
  const char* written;
  // Seconds since 1970 in UTC, or nullopt where the date must be refused. 2024-02-29 starts at
  // 1709164800; 13:45:30 adds 49530, giving 1709214330. Zone -0530 lies behind UTC, so 19800 is
  // added: 1709234130; +02 takes away 7200: 1709207130. Hour 24 is the next midnight, 1709251200,
  // and needs zeros behind it, so .000 passes and .010 does not. The year limits hold after the
  // zone is applied: 1601-01-01T00:30:00+01:00 falls on 1600-12-31 and is refused.
  std::optional<std::int64_t> seconds;
} date_cases[] = {
    {"2024-02-29", 1709164800},                // a date alone
    {"2024-02-29T13:45", 1709214300},          // HoursAndMinutes
    {"2024-02-29T13:45:30,5", 1709214330},     // WithFractionWithoutZone
    {"2024-02-29T13:45:30-0530", 1709234130},  // WithNegativeZone
    {"2024-02-29T13:45:30+02", 1709207130},    // WithHoursOnlyZone
    {"2024-02-29T24:00:00Z", 1709251200},      // AtMidnightEnd
    {"2024-02-29T13:45:30.123456789", 1709214330},
    {"2024-02-29T24:00:00.000Z", 1709251200},
    {"2024-02-29T24:00:00.010Z", std::nullopt},
    {"1601-01-01T00:00:00Z", -11644473600},       // FirstOf1601
    {"9999-12-31T23:59:59Z", 253402300799},       // LastOf9999
    {"29/02/2024", std::nullopt},                 // NotIso
    {"2024-02", std::nullopt},                    // WithoutDay
    {"2023-02-29", std::nullopt},                 // NoLeapDay
    {"2024-13-01", std::nullopt},                 // Month13
    {"2024-01-01T25:00:00Z", std::nullopt},       // Hour25
    {"2024-01-01T10:60Z", std::nullopt},          // Minute60
    {"2024-01-01T24:00:01Z", std::nullopt},       // After24
    {"2024-01-01T10:00:00.Z", std::nullopt},      // EmptyFraction
    {"2024-01-01T10:00:00+1", std::nullopt},      // BadZone
    {"2024-01-01 noon", std::nullopt},            // TrailingWord
    {"1600-12-31T23:59:59Z", std::nullopt},       // Before1601
    {"1601-01-01T00:30:00+01:00", std::nullopt},  // Before1601InUtc
    {"9999-12-31T23:30:00-01:00", std::nullopt},  // After9999InUtc
    {"10000-01-01", std::nullopt},                // FiveDigitYear
};

TEST(DocumentPropertiesDates, Iso8601Only) {
  for (const auto& c : date_cases) {
    SCOPED_TRACE(c.written);
    XmlParser core_reader;
    core_reader.parse_html(core(std::string("<dcterms:created>") + c.written + "</dcterms:created>"));
    EXPECT_EQ(core_reader.properties.creation_date(), c.seconds);
    OpenDocParser meta_reader;
    meta_reader.parse_html(meta(std::string("<meta:creation-date>") + c.written + "</meta:creation-date>"));
    EXPECT_EQ(meta_reader.properties.creation_date(), c.seconds);
  }
}

// A field longer than the limit is cut at a character boundary, wherever
// the limit falls within a character; so is the joined list of keywords.
TEST(DocumentPropertiesLimits, LongFieldsCutAtACharacterBoundary) {
  const std::size_t limit = DocumentProperties::max_field_bytes;
  // Moves the limit through the three-byte characters that follow the letters. With limit - 1 or
  // limit - 2 letters the first character does not fit and the cut comes right after the letters;
  // with limit - 3 one fits exactly and the result has limit bytes; with limit letters nothing
  // else fits.
  for (std::size_t ascii : {limit - 1, limit - 2, limit - 3, limit}) {
    SCOPED_TRACE(ascii);
    std::string title(ascii, 'a');
    for (int i = 0; i < 100; ++i) title += "\u20ac";  // three bytes each
    XmlParser p;
    std::string fields = "<dc:title>";
    // Each of the two keywords is already longer than the limit on its own, so the joined list has
    // to be cut too.
    fields.append(title).append("</dc:title><cp:keywords>").append(title).append(";").append(title);
    p.parse_html(core(fields + "</cp:keywords>"));
    const std::string& got = p.properties.title();
    EXPECT_LE(got.size(), limit);
    // A cut at a character boundary gives up at most two bytes here, so the size lies between
    // limit - 2 and limit; dropping a whole character too many would fail.
    EXPECT_GT(got.size(), limit - 3);
    EXPECT_EQ(got, title.substr(0, got.size()));
    // What remains after the letters has to be whole euro signs of three bytes each; a remainder
    // of 1 or 2 means a split character.
    EXPECT_EQ((got.size() - ascii) % 3, 0u);
    EXPECT_LE(p.properties.keywords().size(), limit);
    // Just the letters are compared, which leaves open how many euro signs a cut list keeps. ascii
    // is at most limit, so the list must hold at least that many bytes of the first keyword.
    EXPECT_EQ(p.properties.keywords().substr(0, ascii), title.substr(0, ascii));
  }
}

}  // namespace
