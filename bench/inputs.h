#ifndef OFFICE_DOC_XML_BENCH_INPUTS_H
#define OFFICE_DOC_XML_BENCH_INPUTS_H

// Inputs for the benchmark programs, generated in code so every run and every
// machine times the same bytes. The office inputs imitate what 7-Zip prints
// for a real document: the family's members concatenated, each with its own
// XML declaration, markup written the way the office programs write it (no
// white space between tags, rsid attributes, run properties on every run).
// A generator is deterministic for a given size: same size, same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

/// One generated document: the bytes 7-Zip would print for it, and where
/// each member starts and ends, so that peers which accept one XML document
/// at a time can be fed member by member, and so that a container can be
/// built from the members.
struct Member {
  std::string name;  // path inside the container, e.g. "word/document.xml"
  std::size_t offset;
  std::size_t size;
};

struct Input {
  std::string bytes;
  std::vector<Member> members;

  std::string_view member_bytes(const Member& m) const { return std::string_view(bytes).substr(m.offset, m.size); }
};

namespace detail {

// splitmix64: tiny, fast and good enough to vary the markup.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  /// Uniform in [0, n).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  /// True with probability percent / 100.
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Mostly English with some accented, Cyrillic and Greek words, as in a
// European office's documents; "R&D" and "x<y" make the escaping show.
constexpr std::string_view words[] = {
    "the",
    "of",
    "and",
    "to",
    "in",
    "a",
    "is",
    "that",
    "for",
    "it",
    "as",
    "was",
    "with",
    "be",
    "by",
    "on",
    "not",
    "this",
    "are",
    "or",
    "from",
    "at",
    "which",
    "an",
    "have",
    "has",
    "were",
    "report",
    "quarter",
    "revenue",
    "customer",
    "contract",
    "delivery",
    "schedule",
    "meeting",
    "project",
    "budget",
    "approval",
    "department",
    "committee",
    "invoice",
    "payment",
    "services",
    "agreement",
    "section",
    "paragraph",
    "annex",
    "requirements",
    "performance",
    "analysis",
    "market",
    "growth",
    "forecast",
    "expenses",
    "results",
    "summary",
    "objectives",
    "strategy",
    "implementation",
    "responsibility",
    "management",
    "information",
    "documentation",
    "review",
    "October",
    "Monday",
    "Berlin",
    "London",
    "Kraków",
    "Zürich",
    "Málaga",
    "Ørsted",
    "São",
    "café",
    "naïve",
    "résumé",
    "Straße",
    "Größe",
    "übermorgen",
    "déjà",
    "coöperation",
    "façade",
    "договор",
    "поставка",
    "оплата",
    "работ",
    "объекта",
    "безопасности",
    "Σύμβαση",
    "έργο",
    "R&D",
    "x<y",
    "2024",
    "15.3%",
    "€1,250.00",
    "No.",
    "e.g.",
    "(see",
    "below)",
    "—",
    "–",
};
constexpr std::size_t word_count = sizeof words / sizeof words[0];

// Appends `s` escaped as XML character data (what office programs write:
// '&', '<' and '>' become references, quotes stay).
inline void append_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
}

// `n` words separated by single spaces, with some punctuation.
inline std::string phrase(Rng& rng, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) s.push_back(' ');
    s += words[rng.below(word_count)];
    if (rng.chance(6)) s.push_back(rng.chance(50) ? ',' : '.');
  }
  return s;
}

inline void append_number(std::string& out, std::uint64_t v) { out += std::to_string(v); }

// An 8-digit hex revision-session id, from a pool as small as a real
// document's (one per editing session).
inline void append_rsid(std::string& out, Rng& rng) {
  static constexpr const char* pool[] = {
      "00A1B2C3", "00D4E5F6", "00291EAA", "006903CB", "009807AA", "005736BB", "007B46E8",
      "00323E87", "00F1E2D3", "004C5B6A", "001A2B3C", "00E9D8C7", "00B6A594", "00837261",
  };
  out += pool[rng.below(sizeof pool / sizeof pool[0])];
}

inline void begin_member(Input& in, std::string name) { in.members.push_back({std::move(name), in.bytes.size(), 0}); }
inline void end_member(Input& in) { in.members.back().size = in.bytes.size() - in.members.back().offset; }

constexpr std::string_view xml_decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

constexpr std::string_view word_namespaces =
    " xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\""
    " mc:Ignorable=\"w14 wp14\"";

// One w:r with its run properties and a w:t of `text`.
inline void word_run(std::string& out, Rng& rng, std::string_view text) {
  out += "<w:r w:rsidRPr=\"";
  append_rsid(out, rng);
  out +=
      "\"><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"Times New Roman\""
      " w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/>";
  if (rng.chance(15)) out += "<w:b/><w:bCs/>";
  if (rng.chance(10)) out += "<w:i/><w:iCs/>";
  if (rng.chance(5)) out += "<w:color w:val=\"1F497D\"/>";
  out += "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"en-GB\" w:eastAsia=\"en-US\"/></w:rPr>";
  const bool edge_space = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  out += edge_space ? "<w:t xml:space=\"preserve\">" : "<w:t>";
  append_escaped(out, text);
  out += "</w:t></w:r>";
}

inline void word_paragraph(std::string& out, Rng& rng) {
  out += "<w:p w:rsidR=\"";
  append_rsid(out, rng);
  out += "\" w:rsidRPr=\"";
  append_rsid(out, rng);
  out += "\" w:rsidRDefault=\"";
  append_rsid(out, rng);
  out += "\" w:rsidP=\"";
  append_rsid(out, rng);
  out += "\"><w:pPr>";
  const bool heading = rng.chance(8);
  out += heading ? "<w:pStyle w:val=\"Heading2\"/><w:keepNext/><w:outlineLvl w:val=\"1\"/>"
                 : "<w:pStyle w:val=\"BodyText\"/>";
  out +=
      "<w:spacing w:before=\"100\" w:beforeAutospacing=\"1\" w:after=\"100\" w:afterAutospacing=\"1\""
      " w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"both\"/><w:rPr><w:lang w:val=\"en-GB\"/>"
      "</w:rPr></w:pPr>";
  if (rng.chance(5)) {
    out += "<w:bookmarkStart w:id=\"";
    append_number(out, rng.below(1000));
    out += "\" w:name=\"_Toc";
    append_number(out, 100000000 + rng.below(900000000));
    out += "\"/>";
  }
  const std::size_t runs = heading ? 1 : 1 + rng.below(6);
  for (std::size_t i = 0; i < runs; ++i) {
    std::string text = phrase(rng, 1 + rng.below(heading ? 6 : 14));
    if (i + 1 != runs) text.push_back(' ');
    if (rng.chance(4)) out += "<w:proofErr w:type=\"spellStart\"/>";
    word_run(out, rng, text);
    if (rng.chance(3)) {  // a field: its code is not text, its result is
      out +=
          "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
          " PAGEREF _Toc123 \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
      word_run(out, rng, "12");
      out += "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    }
  }
  out += "</w:p>";
}

inline void word_table(std::string& out, Rng& rng) {
  out +=
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
      "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\"/></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"3190\"/><w:gridCol w:w=\"3190\"/><w:gridCol w:w=\"3191\"/></w:tblGrid>";
  const std::size_t rows = 2 + rng.below(6);
  for (std::size_t r = 0; r < rows; ++r) {
    out += "<w:tr w:rsidR=\"";
    append_rsid(out, rng);
    out += "\">";
    for (int c = 0; c < 3; ++c) {
      out +=
          "<w:tc><w:tcPr><w:tcW w:w=\"3190\" w:type=\"dxa\"/><w:tcBorders><w:top w:val=\"single\""
          " w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/><w:bottom w:val=\"single\" w:sz=\"4\""
          " w:space=\"0\" w:color=\"auto\"/></w:tcBorders><w:vAlign w:val=\"center\"/></w:tcPr>";
      word_paragraph(out, rng);
      out += "</w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
}

inline void word_header_or_footer(Input& in, Rng& rng, const char* name, const char* root) {
  begin_member(in, name);
  in.bytes += xml_decl;
  in.bytes += "<w:";
  in.bytes += root;
  in.bytes += word_namespaces;
  in.bytes += ">";
  word_paragraph(in.bytes, rng);
  in.bytes += "</w:";
  in.bytes += root;
  in.bytes += ">";
  end_member(in);
}

// Latin-1 and UTF-16 inputs come from the same words: decode one UTF-8
// sequence (the generator's own, always valid) at `p`.
inline unsigned decode_utf8(const unsigned char*& p) {
  unsigned cp = *p++;
  if (cp < 0x80) return cp;
  const int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : 1;
  cp &= 0x3Fu >> extra;
  for (int i = 0; i < extra; ++i) cp = (cp << 6) | (*p++ & 0x3Fu);
  return cp;
}

// An input of about `size` bytes whose first member, word/document.xml, is
// open up to its body.
inline Input begin_word_document(std::size_t size) {
  Input in;
  in.bytes.reserve(size + (64 << 10));
  begin_member(in, "word/document.xml");
  in.bytes += xml_decl;
  in.bytes += "<w:document";
  in.bytes += word_namespaces;
  in.bytes += "><w:body>";
  return in;
}
}  // namespace detail

/// word/document.xml of about `size` bytes (paragraphs of runs, some tables,
/// bookmarks, fields), then a header and a footer, as the word-processing
/// member patterns select them.
inline Input make_wordprocessing(std::size_t size) {
  using namespace detail;
  Rng rng(0x776F7264);
  Input in = begin_word_document(size);
  const std::size_t tail = 8 << 10;  // section properties, header, footer
  while (in.bytes.size() + tail < size) {
    if (rng.chance(3)) {
      word_table(in.bytes, rng);
    } else {
      word_paragraph(in.bytes, rng);
    }
  }
  in.bytes +=
      "<w:sectPr w:rsidR=\"00A1B2C3\"><w:headerReference w:type=\"default\" r:id=\"rId8\"/>"
      "<w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
      "<w:pgMar w:top=\"1134\" w:right=\"850\" w:bottom=\"1134\" w:left=\"1701\" w:header=\"708\""
      " w:footer=\"708\" w:gutter=\"0\"/><w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/>"
      "</w:sectPr></w:body></w:document>";
  end_member(in);
  word_header_or_footer(in, rng, "word/header1.xml", "hdr");
  word_header_or_footer(in, rng, "word/footer1.xml", "ftr");
  return in;
}

/// xl/styles.xml, xl/workbook.xml, xl/sharedStrings.xml (about a fifth of
/// `size`) and worksheets of rows of cells: shared strings, numbers,
/// formulas with cached values, the odd boolean and inline string.
inline Input make_spreadsheet(std::size_t size) {
  using namespace detail;
  Rng rng(0x7368656574);
  Input in;
  in.bytes.reserve(size + (64 << 10));
  constexpr std::string_view main_ns =
      " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
      " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\""
      " xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"";

  begin_member(in, "xl/styles.xml");
  in.bytes += xml_decl;
  in.bytes += "<styleSheet";
  in.bytes += main_ns;
  in.bytes +=
      "><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\\ &quot;€&quot;\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy\"/></numFmts><fonts count=\"3\">";
  for (int i = 0; i < 3; ++i) {
    in.bytes +=
        "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
        "<scheme val=\"minor\"/></font>";
  }
  in.bytes += "</fonts><cellXfs count=\"8\">";
  for (int i = 0; i < 8; ++i) {
    in.bytes += "<xf numFmtId=\"";
    append_number(in.bytes, i < 4 ? 0 : 164);
    in.bytes += "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
  }
  in.bytes +=
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
      "</cellStyles></styleSheet>";
  end_member(in);

  const std::size_t sheet_count = 1 + size / (8 << 20);
  begin_member(in, "xl/workbook.xml");
  in.bytes += xml_decl;
  in.bytes += "<workbook";
  in.bytes += main_ns;
  in.bytes +=
      "><fileVersion appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"27328\"/>"
      "<workbookPr defaultThemeVersion=\"166925\"/><bookViews><workbookView xWindow=\"0\""
      " yWindow=\"0\" windowWidth=\"28800\" windowHeight=\"12300\"/></bookViews><sheets>";
  for (std::size_t i = 1; i <= sheet_count; ++i) {
    in.bytes += "<sheet name=\"Sheet";
    append_number(in.bytes, i);
    in.bytes += "\" sheetId=\"";
    append_number(in.bytes, i);
    in.bytes += "\" r:id=\"rId";
    append_number(in.bytes, i);
    in.bytes += "\"/>";
  }
  in.bytes += "</sheets><calcPr calcId=\"191029\"/></workbook>";
  end_member(in);

  begin_member(in, "xl/sharedStrings.xml");
  in.bytes += xml_decl;
  in.bytes += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  std::size_t strings = 0;
  const std::size_t strings_end = in.bytes.size() + size / 5;
  while (in.bytes.size() < strings_end) {
    const std::string text = phrase(rng, 1 + rng.below(5));
    if (rng.chance(10)) {  // rich text: runs with their own properties
      in.bytes +=
          "<si><r><rPr><b/><sz val=\"11\"/><color theme=\"1\"/><rFont val=\"Calibri\"/>"
          "<family val=\"2\"/><scheme val=\"minor\"/></rPr><t xml:space=\"preserve\">";
      append_escaped(in.bytes, text);
      in.bytes += " </t></r><r><rPr><sz val=\"11\"/><rFont val=\"Calibri\"/></rPr><t>";
      append_escaped(in.bytes, words[rng.below(word_count)]);
      in.bytes += "</t></r></si>";
    } else {
      in.bytes += "<si><t>";
      append_escaped(in.bytes, text);
      in.bytes += "</t></si>";
    }
    ++strings;
  }
  in.bytes += "</sst>";
  end_member(in);

  const std::size_t sheet_budget = (size - std::min(size, in.bytes.size())) / sheet_count;
  constexpr std::size_t columns = 12;
  for (std::size_t sheet = 1; sheet <= sheet_count; ++sheet) {
    begin_member(in, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
    const std::size_t sheet_end = in.bytes.size() + sheet_budget;
    in.bytes += xml_decl;
    in.bytes += "<worksheet";
    in.bytes += main_ns;
    in.bytes +=
        "><dimension ref=\"A1:L1048576\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/><cols><col min=\"1\""
        " max=\"12\" width=\"14.7109375\" customWidth=\"1\"/></cols><sheetData>";
    for (std::size_t row = 1; in.bytes.size() + 1024 < sheet_end; ++row) {
      in.bytes += "<row r=\"";
      append_number(in.bytes, row);
      in.bytes += "\" spans=\"1:12\" x14ac:dyDescent=\"0.25\">";
      for (std::size_t col = 0; col < columns; ++col) {
        const unsigned kind = static_cast<unsigned>(rng.below(100));
        in.bytes += "<c r=\"";
        in.bytes.push_back(static_cast<char>('A' + col));
        append_number(in.bytes, row);
        in.bytes += "\" s=\"";
        append_number(in.bytes, rng.below(8));
        if (kind < 40) {
          in.bytes += "\" t=\"s\"><v>";
          append_number(in.bytes, rng.below(strings));
          in.bytes += "</v></c>";
        } else if (kind < 80) {
          in.bytes += "\"><v>";
          append_number(in.bytes, rng.below(100000));
          if (rng.chance(60)) {
            in.bytes.push_back('.');
            append_number(in.bytes, rng.below(100));
          }
          in.bytes += "</v></c>";
        } else if (kind < 92) {
          in.bytes += "\"><f>SUM(";
          in.bytes.push_back(static_cast<char>('A' + col));
          in.bytes += "2:";
          in.bytes.push_back(static_cast<char>('A' + col));
          append_number(in.bytes, row);
          in.bytes += ")*1.19</f><v>";
          append_number(in.bytes, rng.below(10000000));
          in.bytes += "</v></c>";
        } else if (kind < 96) {
          in.bytes += "\" t=\"b\"><v>";
          in.bytes.push_back(rng.chance(50) ? '1' : '0');
          in.bytes += "</v></c>";
        } else {
          in.bytes += "\" t=\"inlineStr\"><is><t>";
          append_escaped(in.bytes, phrase(rng, 1 + rng.below(3)));
          in.bytes += "</t></is></c>";
        }
      }
      in.bytes += "</row>";
    }
    in.bytes +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\""
        " header=\"0.3\" footer=\"0.3\"/></worksheet>";
    end_member(in);
  }
  return in;
}

/// Slides of text shapes (a:t runs in p:sp text bodies) and, for every other
/// slide, its notes slide, until about `size` bytes.
inline Input make_presentation(std::size_t size) {
  using namespace detail;
  Rng rng(0x736C696465);
  Input in;
  in.bytes.reserve(size + (64 << 10));
  constexpr std::string_view ns =
      " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
      " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  auto shape = [&](std::string& out, std::size_t id, bool title) {
    out += "<p:sp><p:nvSpPr><p:cNvPr id=\"";
    append_number(out, id);
    out += title ? "\" name=\"Title 1\"/>" : "\" name=\"Content Placeholder 2\"/>";
    out += "<p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph";
    out += title ? " type=\"title\"/>" : " idx=\"1\"/>";
    out += "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"";
    append_number(out, 457200 + rng.below(400000));
    out += "\" y=\"";
    append_number(out, 274638 + rng.below(4000000));
    out += "\"/><a:ext cx=\"8229600\" cy=\"";
    append_number(out, 1143000 + rng.below(3000000));
    out +=
        "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody>"
        "<a:bodyPr><a:normAutofit fontScale=\"92500\" lnSpcReduction=\"10000\"/></a:bodyPr><a:lstStyle/>";
    const std::size_t paragraphs = title ? 1 : 1 + rng.below(5);
    for (std::size_t i = 0; i < paragraphs; ++i) {
      out += title ? "<a:p>" : "<a:p><a:pPr lvl=\"1\"/>";
      const std::size_t runs = 1 + rng.below(3);
      for (std::size_t j = 0; j < runs; ++j) {
        out += "<a:r><a:rPr lang=\"en-US\" sz=\"";
        append_number(out, title ? 4400 : 2400);
        out += rng.chance(20) ? "\" b=\"1\" dirty=\"0\">" : "\" dirty=\"0\">";
        out +=
            "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/>"
            "</a:rPr><a:t>";
        std::string text = phrase(rng, 1 + rng.below(title ? 5 : 9));
        if (j + 1 != runs) text.push_back(' ');
        append_escaped(out, text);
        out += "</a:t></a:r>";
      }
      out += "<a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p>";
    }
    out += "</p:txBody></p:sp>";
  };
  auto open_slide = [&](std::string& out, const char* root) {
    out += xml_decl;
    out += "<p:";
    out += root;
    out += ns;
    out +=
        "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
        "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
  };
  auto close_slide = [&](std::string& out, const char* root) {
    out += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:";
    out += root;
    out += ">";
  };
  std::vector<std::string> notes;  // 7-Zip prints them after the slides: archive order
  for (std::size_t n = 1; in.bytes.size() < size * 7 / 8 || n == 1; ++n) {
    begin_member(in, "ppt/slides/slide" + std::to_string(n) + ".xml");
    open_slide(in.bytes, "sld");
    const std::size_t shapes = 2 + rng.below(6);
    for (std::size_t s = 0; s < shapes; ++s) shape(in.bytes, s + 2, s == 0);
    close_slide(in.bytes, "sld");
    end_member(in);
    if (n % 2 == 0) {
      std::string note;
      open_slide(note, "notes");
      shape(note, 2, false);
      close_slide(note, "notes");
      notes.push_back(std::move(note));
    }
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    begin_member(in, "ppt/notesSlides/notesSlide" + std::to_string(i + 1) + ".xml");
    in.bytes += notes[i];
    end_member(in);
  }
  return in;
}

/// content.xml (font declarations, automatic styles, then a body of
/// headings, paragraphs with spans, spaces and tabs, lists and tables),
/// then styles.xml with the master page whose header and footer count as
/// text, as the OpenDocument member patterns select them.
inline Input make_opendocument(std::size_t size) {
  using namespace detail;
  Rng rng(0x6F6466);
  Input in;
  in.bytes.reserve(size + (64 << 10));
  constexpr std::string_view ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
      " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
      " xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
      " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
      " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
      " xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\""
      " xmlns:officeooo=\"http://openoffice.org/2009/office\""
      " office:version=\"1.3\"";
  constexpr std::size_t paragraph_styles = 300;
  constexpr std::size_t text_styles = 120;

  begin_member(in, "content.xml");
  in.bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
  in.bytes += ns;
  in.bytes +=
      "><office:scripts/><office:font-face-decls><style:font-face style:name=\"Liberation Serif\""
      " svg:font-family=\"&apos;Liberation Serif&apos;\" style:font-family-generic=\"roman\""
      " style:font-pitch=\"variable\"/><style:font-face style:name=\"DejaVu Sans\""
      " svg:font-family=\"&apos;DejaVu Sans&apos;\" style:font-family-generic=\"system\""
      " style:font-pitch=\"variable\"/></office:font-face-decls><office:automatic-styles>";
  for (std::size_t i = 1; i <= paragraph_styles; ++i) {
    in.bytes += "<style:style style:name=\"P";
    append_number(in.bytes, i);
    in.bytes += "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"";
    if (i == 1) in.bytes += " style:master-page-name=\"Standard\"";
    in.bytes +=
        "><style:paragraph-properties fo:margin-top=\"0.212cm\" fo:margin-bottom=\"0.212cm\""
        " fo:text-align=\"justify\" style:justify-single-word=\"false\"/><style:text-properties"
        " style:font-name=\"Liberation Serif\" fo:font-size=\"12pt\" officeooo:rsid=\"00";
    append_number(in.bytes, 100000 + rng.below(899999));
    in.bytes += "\" officeooo:paragraph-rsid=\"00";
    append_number(in.bytes, 100000 + rng.below(899999));
    in.bytes += "\"/></style:style>";
  }
  for (std::size_t i = 1; i <= text_styles; ++i) {
    in.bytes += "<style:style style:name=\"T";
    append_number(in.bytes, i);
    in.bytes +=
        "\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\""
        " style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"/></style:style>";
  }
  in.bytes +=
      "</office:automatic-styles><office:body><office:text><text:sequence-decls>"
      "<text:sequence-decl text:display-outline-level=\"0\" text:name=\"Illustration\"/>"
      "<text:sequence-decl text:display-outline-level=\"0\" text:name=\"Table\"/>"
      "</text:sequence-decls>";
  auto paragraph = [&](std::string& out, const char* tag) {
    out += "<text:";
    out += tag;
    out += " text:style-name=\"P";
    append_number(out, 1 + rng.below(paragraph_styles));
    out += "\">";
    const std::size_t pieces = 1 + rng.below(6);
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::string text = phrase(rng, 1 + rng.below(10));
      if (rng.chance(30)) {
        out += "<text:span text:style-name=\"T";
        append_number(out, 1 + rng.below(text_styles));
        out += "\">";
        append_escaped(out, text);
        out += "</text:span>";
      } else {
        append_escaped(out, text);
      }
      if (i + 1 != pieces) {
        const unsigned sep = static_cast<unsigned>(rng.below(10));
        out += sep == 0 ? "<text:s text:c=\"2\"/>" : sep == 1 ? "<text:tab/>" : sep == 2 ? "<text:s/>" : " ";
      }
    }
    out += "</text:";
    out += tag;
    out += ">";
  };
  const std::size_t tail = 16 << 10;  // the rest of content.xml and styles.xml
  while (in.bytes.size() + tail < size) {
    const unsigned kind = static_cast<unsigned>(rng.below(100));
    if (kind < 6) {
      in.bytes += "<text:h text:style-name=\"Heading_20_2\" text:outline-level=\"2\">";
      in.bytes += "<text:bookmark-start text:name=\"__RefHeading__";
      append_number(in.bytes, rng.below(100000));
      in.bytes += "\"/>";
      append_escaped(in.bytes, phrase(rng, 2 + rng.below(5)));
      in.bytes += "</text:h>";
    } else if (kind < 10) {
      in.bytes += "<text:list xml:id=\"list";
      append_number(in.bytes, rng.below(1000000000));
      in.bytes += "\" text:style-name=\"L1\">";
      for (std::size_t i = 0, n = 2 + rng.below(4); i < n; ++i) {
        in.bytes += "<text:list-item>";
        paragraph(in.bytes, "p");
        in.bytes += "</text:list-item>";
      }
      in.bytes += "</text:list>";
    } else if (kind < 12) {
      in.bytes += "<table:table table:name=\"Table";
      append_number(in.bytes, rng.below(1000));
      in.bytes +=
          "\" table:style-name=\"Table1\"><table:table-column table:style-name=\"Table1.A\""
          " table:number-columns-repeated=\"3\"/>";
      for (std::size_t r = 0, rows = 2 + rng.below(5); r < rows; ++r) {
        in.bytes += "<table:table-row>";
        for (int c = 0; c < 3; ++c) {
          in.bytes += "<table:table-cell table:style-name=\"Table1.A1\" office:value-type=\"string\">";
          paragraph(in.bytes, "p");
          in.bytes += "</table:table-cell>";
        }
        in.bytes += "</table:table-row>";
      }
      in.bytes += "</table:table>";
    } else if (kind < 13) {
      in.bytes += "<text:soft-page-break/>";
    } else {
      paragraph(in.bytes, "p");
    }
  }
  in.bytes += "</office:text></office:body></office:document-content>";
  end_member(in);

  begin_member(in, "styles.xml");
  in.bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
  in.bytes += ns;
  in.bytes +=
      "><office:styles><style:default-style style:family=\"paragraph\"><style:paragraph-properties"
      " fo:hyphenation-ladder-count=\"no-limit\" style:writing-mode=\"page\"/><style:text-properties"
      " style:font-name=\"Liberation Serif\" fo:font-size=\"12pt\" fo:language=\"en\""
      " fo:country=\"GB\"/></style:default-style><style:style style:name=\"Standard\""
      " style:family=\"paragraph\" style:class=\"text\"/></office:styles><office:automatic-styles>"
      "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"21.001cm\""
      " fo:page-height=\"29.7cm\" style:print-orientation=\"portrait\" fo:margin-top=\"2cm\""
      " fo:margin-bottom=\"2cm\" fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout>"
      "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\""
      " style:page-layout-name=\"pm1\"><style:header><text:p text:style-name=\"Header\">";
  detail::append_escaped(in.bytes, phrase(rng, 6));
  in.bytes +=
      "</text:p></style:header><style:footer><text:p text:style-name=\"Footer\">Page"
      " <text:page-number text:select-page=\"current\">1</text:page-number></text:p>"
      "</style:footer></style:master-page></office:master-styles></office:document-styles>";
  end_member(in);
  return in;
}

/// word/document.xml of about `size` bytes as a book or a report writes it:
/// long paragraphs of a few hundred words in one to three runs (a phrase in
/// italics now and then), few tags, and the header and footer.
inline Input make_wordprocessing_text(std::size_t size) {
  using namespace detail;
  Rng rng(0x74657874);
  Input in = begin_word_document(size);
  const std::size_t tail = 8 << 10;
  while (in.bytes.size() + tail < size) {
    in.bytes += "<w:p w:rsidR=\"";
    append_rsid(in.bytes, rng);
    in.bytes += "\" w:rsidRDefault=\"";
    append_rsid(in.bytes, rng);
    in.bytes += "\"><w:pPr><w:pStyle w:val=\"BodyText\"/></w:pPr>";
    const std::size_t runs = 1 + rng.below(3);
    for (std::size_t i = 0; i < runs; ++i) {
      std::string text = phrase(rng, i == 0 ? 80 + rng.below(320) : 2 + rng.below(120));
      if (i + 1 != runs) text.push_back(' ');
      in.bytes += i != 0 ? "<w:r><w:rPr><w:i/></w:rPr>" : "<w:r>";
      in.bytes += text.back() == ' ' ? "<w:t xml:space=\"preserve\">" : "<w:t>";
      append_escaped(in.bytes, text);
      in.bytes += "</w:t></w:r>";
    }
    in.bytes += "</w:p>";
  }
  in.bytes += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
  end_member(in);
  word_header_or_footer(in, rng, "word/header1.xml", "hdr");
  word_header_or_footer(in, rng, "word/footer1.xml", "ftr");
  return in;
}

/// A word/document.xml of about `size` bytes that is one paragraph of one
/// text run: the shape that makes the text the whole document, for the peak
/// memory of a process that holds its input and its text at once.
inline Input make_wordprocessing_one_run(std::size_t size) {
  using namespace detail;
  Rng rng(0x6F6E6572);
  Input in = begin_word_document(size);
  in.bytes += "<w:p><w:r><w:t xml:space=\"preserve\">";
  const std::string_view end = "</w:t></w:r></w:p></w:body></w:document>";
  while (in.bytes.size() + end.size() < size) {
    append_escaped(in.bytes, phrase(rng, 200));
    in.bytes.push_back(' ');
  }
  in.bytes += end;
  end_member(in);
  return in;
}

namespace detail {

// The start of a text document's content.xml up to its body (a paragraph
// style that names the master page, an italic text style), and its
// styles.xml around the master page's footer paragraph.
constexpr std::string_view odf_text_content_open =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\">"
    "<office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\""
    " style:parent-style-name=\"Text_20_body\" style:master-page-name=\"Standard\"/>"
    "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties"
    " fo:font-style=\"italic\"/></style:style></office:automatic-styles>"
    "<office:body><office:text>";
constexpr std::string_view odf_text_footer_open =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:master-styles>"
    "<style:master-page style:name=\"Standard\"><style:footer><text:p>";
constexpr std::string_view odf_text_footer_close =
    "</text:p></style:footer></style:master-page></office:master-styles></office:document-styles>";

}  // namespace detail

/// content.xml and styles.xml of about `size` bytes as a book or a report
/// writes them: a few styles, then long paragraphs of a few hundred words
/// with a span, a space element or a note reference now and then.
inline Input make_opendocument_text(std::size_t size) {
  using namespace detail;
  Rng rng(0x6F647478);
  Input in;
  in.bytes.reserve(size + (64 << 10));
  begin_member(in, "content.xml");
  in.bytes += odf_text_content_open;
  const std::size_t tail = 4 << 10;
  while (in.bytes.size() + tail < size) {
    if (rng.chance(5)) {
      in.bytes += "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">";
      append_escaped(in.bytes, phrase(rng, 2 + rng.below(6)));
      in.bytes += "</text:h>";
      continue;
    }
    in.bytes += "<text:p text:style-name=\"Text_20_body\">";
    const std::size_t pieces = 1 + rng.below(3);
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::string text = phrase(rng, i == 0 ? 80 + rng.below(320) : 2 + rng.below(120));
      if (i == 0) {
        append_escaped(in.bytes, text);
      } else {
        const unsigned kind = static_cast<unsigned>(rng.below(3));
        in.bytes += kind == 0 ? " <text:span text:style-name=\"T1\">" : kind == 1 ? "<text:s/>" : " ";
        append_escaped(in.bytes, text);
        if (kind == 0) in.bytes += "</text:span>";
      }
    }
    if (rng.chance(10)) in.bytes += "<text:note-ref text:note-class=\"footnote\">1</text:note-ref>";
    in.bytes += "</text:p>";
  }
  in.bytes += "</office:text></office:body></office:document-content>";
  end_member(in);
  begin_member(in, "styles.xml");
  in.bytes += odf_text_footer_open;
  append_escaped(in.bytes, phrase(rng, 6));
  in.bytes += odf_text_footer_close;
  end_member(in);
  return in;
}

/// content.xml and styles.xml of about `size` bytes whose text is a storm of
/// character references: one word in five carries one, before or after it,
/// half of them the five that XML predefines and half decimal or
/// hexadecimal, as a program that escapes every quote and every character
/// outside ASCII writes them. Paragraphs of a few dozen words with a span
/// now and then, so that the references, not the tags, are the cost.
inline Input make_opendocument_references(std::size_t size) {
  using namespace detail;
  Rng rng(0x6F64726566);
  static constexpr std::string_view named[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  static constexpr std::string_view numeric[] = {"&#160;",   "&#233;", "&#8217;",  "&#8220;",
                                                 "&#x2014;", "&#xE9;", "&#x20AC;", "&#39;"};
  Input in;
  in.bytes.reserve(size + (64 << 10));
  auto words_with_references = [&](std::string& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) out.push_back(' ');
      const bool reference = rng.chance(20);
      const bool before = rng.chance(50);
      const std::string_view ref =
          rng.chance(50) ? named[rng.below(std::size(named))] : numeric[rng.below(std::size(numeric))];
      if (reference && before) out += ref;
      append_escaped(out, words[rng.below(word_count)]);
      if (reference && !before) out += ref;
    }
  };
  begin_member(in, "content.xml");
  in.bytes += odf_text_content_open;
  const std::size_t tail = 4 << 10;
  while (in.bytes.size() + tail < size) {
    in.bytes += "<text:p text:style-name=\"P1\">";
    const std::size_t pieces = 1 + rng.below(3);
    for (std::size_t i = 0; i < pieces; ++i) {
      const bool span = i != 0 && rng.chance(50);
      if (i != 0) in.bytes += span ? " <text:span text:style-name=\"T1\">" : " ";
      words_with_references(in.bytes, 5 + rng.below(40));
      if (span) in.bytes += "</text:span>";
    }
    in.bytes += "</text:p>";
  }
  in.bytes += "</office:text></office:body></office:document-content>";
  end_member(in);
  begin_member(in, "styles.xml");
  in.bytes += odf_text_footer_open;
  words_with_references(in.bytes, 6);
  in.bytes += odf_text_footer_close;
  end_member(in);
  return in;
}

/// A text-heavy HTML page of about `size` bytes: a head with meta, style and
/// script, then articles of headings, paragraphs, links, lists and tables,
/// the text full of named and numeric character references.
inline std::string make_html(std::size_t size) {
  using namespace detail;
  Rng rng(0x68746D6C);
  static constexpr std::string_view refs[] = {
      "&amp;",    "&lt;",     "&gt;",    "&quot;",  "&nbsp;",  "&eacute;", "&uuml;",  "&mdash;",
      "&ndash;",  "&hellip;", "&rsquo;", "&ldquo;", "&rdquo;", "&copy;",   "&euro;",  "&#8217;",
      "&#x2014;", "&#160;",   "&#39;",   "&szlig;", "&Auml;",  "&deg;",    "&times;", "&rarr;",
  };
  std::string out;
  out.reserve(size + (64 << 10));
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"description\" content=\"Quarterly report &amp; minutes\">\n"
      "<title>Quarterly report &ndash; minutes of the committee</title>\n"
      "<link rel=\"stylesheet\" href=\"/static/site.css\">\n"
      "<style>\nbody { font-family: Georgia, serif; } p > a { color: #036; }\n</style>\n"
      "<script>\nvar pageConfig = { lang: 'en', a: 1 < 2 && 3 > 2 };\n</script>\n"
      "</head>\n<body>\n<div id=\"content\" class=\"mw-body\">\n";
  auto text = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) out.push_back(' ');
      if (rng.chance(35)) out += refs[rng.below(sizeof refs / sizeof refs[0])];
      append_escaped(out, words[rng.below(word_count)]);
      if (rng.chance(10)) out += refs[rng.below(sizeof refs / sizeof refs[0])];
    }
  };
  while (out.size() + 1024 < size) {
    const unsigned kind = static_cast<unsigned>(rng.below(100));
    if (kind < 8) {
      out += "<h2><span class=\"mw-headline\" id=\"s";
      append_number(out, rng.below(100000));
      out += "\">";
      text(2 + rng.below(5));
      out += "</span></h2>\n";
    } else if (kind < 14) {
      out += "<ul>\n";
      for (std::size_t i = 0, n = 2 + rng.below(5); i < n; ++i) {
        out += "<li>";
        text(3 + rng.below(10));
        out += "</li>\n";
      }
      out += "</ul>\n";
    } else if (kind < 17) {
      out += "<table class=\"wikitable\">\n<tr><th>Item</th><th>Amount</th></tr>\n";
      for (std::size_t i = 0, n = 2 + rng.below(6); i < n; ++i) {
        out += "<tr><td>";
        text(1 + rng.below(4));
        out += "</td><td>&euro;&nbsp;";
        append_number(out, rng.below(100000));
        out += "</td></tr>\n";
      }
      out += "</table>\n";
    } else {
      out += "<p>";
      for (std::size_t i = 0, n = 1 + rng.below(5); i < n; ++i) {
        text(4 + rng.below(20));
        if (rng.chance(40)) {
          out += " <a href=\"/wiki/Page_";
          append_number(out, rng.below(100000));
          out += "\" title=\"";
          text(2);
          out += "\">";
          text(1 + rng.below(3));
          out += "</a> ";
        } else if (rng.chance(20)) {
          out += rng.chance(50) ? " <b>" : " <i>";
          text(1 + rng.below(3));
          out += rng.chance(50) ? "</b> " : "</i> ";
        } else if (rng.chance(10)) {
          out += "<br>\n";
        } else {
          out.push_back(' ');
        }
      }
      out += "</p>\n";
    }
  }
  out += "</div>\n</body>\n</html>\n";
  return out;
}

/// Plain text of about `size` bytes where references are the rule: most
/// words carry a named, decimal or hexadecimal reference, with some that do
/// not decode (unknown names, a bare '&', "&#;") mixed in.
inline std::string make_reference_text(std::size_t size) {
  using namespace detail;
  Rng rng(0x656E74);
  static constexpr std::string_view refs[] = {
      "&amp;",    "&lt;",      "&gt;",     "&quot;",    "&apos;",  "&nbsp;", "&eacute;",
      "&Ouml;",   "&mdash;",   "&hellip;", "&euro;",    "&alpha;", "&#233;", "&#8212;",
      "&#x20AC;", "&#X1F600;", "&#0039;",  "&unknown;", "& ",      "&#;",    "&amp",
  };
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    out += refs[rng.below(sizeof refs / sizeof refs[0])];
    out += words[rng.below(word_count)];
    if (rng.chance(50)) out += refs[rng.below(sizeof refs / sizeof refs[0])];
    out.push_back(' ');
  }
  return out;
}

/// About `size` bytes of Western European text in ISO-8859-1 (the words
/// whose letters all fit, so about one byte in twenty is above 0x7F).
inline std::string make_latin1_text(std::size_t size) {
  using namespace detail;
  Rng rng(0x6C6174);
  std::vector<std::string> latin_words;
  for (std::string_view w : words) {
    std::string encoded;
    const auto* p = reinterpret_cast<const unsigned char*>(w.data());
    const auto* const e = p + w.size();
    bool fits = true;
    while (p < e) {
      const unsigned cp = decode_utf8(p);
      if (cp > 0xFF) fits = false;
      encoded.push_back(static_cast<char>(cp));
    }
    if (fits) latin_words.push_back(encoded);
  }
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    out += latin_words[rng.below(latin_words.size())];
    out.push_back(rng.chance(8) ? '\n' : ' ');
  }
  return out;
}

/// About `size` bytes of UTF-16LE text: the words (ASCII, Latin, Cyrillic,
/// Greek) with CJK and an emoji (a surrogate pair) now and then.
inline std::string make_utf16le_text(std::size_t size) {
  using namespace detail;
  Rng rng(0x7574663136);
  std::string out;
  out.reserve(size + 64);
  auto put_unit = [&](unsigned u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  auto put = [&](unsigned cp) {
    if (cp >= 0x10000) {
      put_unit(0xD800 + ((cp - 0x10000) >> 10));
      put_unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put_unit(cp);
    }
  };
  while (out.size() < size) {
    const std::string_view w = words[rng.below(word_count)];
    const auto* p = reinterpret_cast<const unsigned char*>(w.data());
    const auto* const e = p + w.size();
    while (p < e) put(decode_utf8(p));
    if (rng.chance(5)) {
      put(0x65E5);  // 日本
      put(0x672C);
    }
    if (rng.chance(2)) put(0x1F600);
    put(' ');
  }
  return out;
}

/// Inputs that are cheap to write and could be costly to read: each shape is
/// one small unit repeated to `size` bytes, so a walk that is not linear in
/// its input shows as a time ratio well above 8 between size N and 8N.
struct HostileShape {
  const char* name;
  std::string_view unit;
  std::string_view prefix;  // written once, before the units
};

constexpr HostileShape hostile_shapes[] = {
    // "<!--" with a '>' inside but no "-->" anywhere: each comment's end is searched for.
    {"UnclosedComments", "<!-- note > text ", ""},
    // A comment opened at the start that never closes: all of the rest is inside it.
    {"OneUnclosedComment", "text > more <b>bold</b> ", "<!-- "},
    // '<' before a byte that opens nothing: stays text.
    {"LessThanText", "a < b <= c <1 << 3 <- <> ", ""},
    // One long run in which nearly every byte belongs to a reference.
    {"DenseReferences", "&amp;&lt;&#233;&#xE9;&eacute;&bogus;&#;& &#99999999;", "<p>"},
    // Attribute values whose quote never closes, of both kinds.
    {"UnclosedQuotes", "<p class=\"open>text <a title='open>more ", ""},
    // Processing instructions one after another.
    {"ProcessingInstructions", "<?mso-application progid=\"Word.Document\"?>", ""},
    // Empty-element tags, bare and with an attribute.
    {"EmptyElements", "<w:b/><w:sz w:val=\"24\"/><br/>", "<w:r>"},
    // One start tag that never ends, with ever more attributes.
    {"EndlessTag", " style:name=\"P1\" fo:x=1 y ", "<style:style"},
    // The same in single quotes, with a '"' inside the values.
    {"EndlessSingleQuotedTag", " style:name='P1' fo:x='\"1' ", "<style:style"},
    // End tags of every text-bearing element with nothing between them.
    {"EndTags", "</w:t></a:t></c></t></text:p>", ""},
};

/// `shape` repeated to at least `size` bytes.
inline std::string make_hostile(const HostileShape& shape, std::size_t size) {
  std::string out;
  out.reserve(size + shape.unit.size() + shape.prefix.size());
  out += shape.prefix;
  while (out.size() < size) out += shape.unit;
  return out;
}

}  // namespace bench

#endif
