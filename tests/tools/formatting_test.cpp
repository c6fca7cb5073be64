/*
 * Checks the functions that turn results, names, log messages and numbers into what the user
 * reads, mostly with tables of inputs and the exact strings expected. JSON is checked twice:
 * against the expected bytes or fields, and by passing it through a strict JsonCpp parser, so that
 * output which merely looks right does not pass. Outcome ties several tests together: its result
 * decides whether text and properties or a reason are written. Byte sequences that are not UTF-8
 * recur throughout, because paths and texts may hold any bytes.
 */
#include "tools/formatting.h"
#include "tools/diagnosis.h"
#include "tools/result_properties.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdint>
#include <memory>

using office_text::Outcome;

namespace {

// Parses one JSON value strictly (no comments, nothing after the value).
// Strict mode takes only arrays and objects at the top, so a lone string
// is read as the one element of an array.
bool parse_strict(const std::string& text, Json::Value& value, std::string& errors) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The first byte decides: "x" in quotes is parsed as ["x"] and taken out again as element 0,
  // while an object is parsed as it stands.
  const bool is_string = !text.empty() && text[0] == '"';
  const std::string doc = is_string ? "[" + text + "]" : text;
  Json::Value parsed;
  if (!reader->parse(doc.data(), doc.data() + doc.size(), &parsed, &errors)) return false;
  // The caller's value is set only after a successful parse; on failure it keeps what it had and
  // errors holds the parser's message.
  value = is_string ? parsed[0] : parsed;
  return true;
}

// The UTF-8 form of code points [first, last], surrogates left out.
std::string utf8_range(std::uint32_t first, std::uint32_t last) {
  std::string out;
  for (std::uint32_t cp = first; cp <= last; ++cp) {
    // Surrogates have no valid UTF-8 form, so a strict reader would refuse them. Of the range
    // 0xD000 to 0xDFFF only 0xD000 to 0xD7FF is left.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // The top five bits go in the first byte and the low six in the second: U+00FC gives 0xC0 |
      // 3 and 0x80 | 0x3C, which is C3 BC.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // Four, six and six bits: U+6771 gives E6 9D B1.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Three, six, six and six bits: U+1F600 gives F0 9F 98 80.
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// append_json_string adds to what the string already holds, so it starts empty here. The result
// includes the surrounding quotes.
std::string json_string(std::string_view s) {
  std::string out;
  office_text::append_json_string(out, s);
  return out;
}

}  // namespace

TEST(AppendJsonString, EscapesAndReplacements) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Each byte that is not part of valid UTF-8 becomes its own U+FFFD (EF BF BD), so the three
  // bytes of an overlong form give three of them. Some literals are split before a letter such as
  // 'e' because a hex escape takes in every hex digit that follows it.
  const Case cases[] = {
      {"plain ASCII", "Hello, world", "\"Hello, world\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"other control bytes", std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"DEL and slash stay", "\x7f/", "\"\x7f/\""},
      {"two-byte UTF-8 kept",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "\"Gr\xC3\xBC\xC3\x9F"
       "e\""},
      {"three-byte UTF-8 kept", "\xE6\x9D\xB1\xE4\xBA\xAC", "\"\xE6\x9D\xB1\xE4\xBA\xAC\""},
      {"four-byte UTF-8 kept", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"U+FFFF and U+10FFFF kept", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\""},
      {"lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"overlong two-byte NUL", "\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong three-byte", "\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"UTF-16 surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"sequence cut at the end", "ok\xE6\x9D", "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"Latin-1 byte between words", "caf\xE9 au lait", "\"caf\xEF\xBF\xBD au lait\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = json_string(c.input);
    EXPECT_EQ(out, c.expected);
    Json::Value value;
    std::string errors;
    // Malformed input must also give valid JSON, so the replaced forms go through the parser too.
    ASSERT_TRUE(parse_strict(out, value, errors)) << errors;
  }
}

TEST(AppendJsonString, RoundTripsEveryScalarValueThroughJsonCpp) {
  // Every code point but the surrogates, in pieces, each through a strict parser.
  const std::uint32_t piece = 0x1000;
  // The pieces meet without gaps: the first is 0 to 0xFFF and the last, from 0x10F000, ends
  // exactly at 0x10FFFF. Working in pieces lets a failure name the range it is in.
  for (std::uint32_t first = 0; first <= 0x10FFFF; first += piece) {
    const std::string text = utf8_range(first, first + piece - 1);
    if (text.empty()) continue;  // all surrogates
    Json::Value value;
    std::string errors;
    ASSERT_TRUE(parse_strict(json_string(text), value, errors)) << "from U+" << std::hex << first << ": " << errors;
    ASSERT_EQ(value.asString(), text) << "from U+" << std::hex << first;
  }
}

TEST(FormatJsonLine, SuccessAndFailureRecords) {
  Outcome ok;
  ok.path = "dir/r\xC3\xA9sum\xC3\xA9 \"final\".docx";
  ok.result = 1;
  ok.text = "Line one\nline two \xE6\x9D\xB1\xE4\xBA\xAC";
  Outcome failed;
  failed.path = "bad\nname.docx";
  failed.result = 0;
  failed.reason = "GetPopenResult: /usr/bin/7z exited with status 2";
  failed.text = "ignored";

  // Both records go through the same checks on their form; only the fields that depend on the
  // result differ.
  for (const Outcome* o : {&ok, &failed}) {
    SCOPED_TRACE(o->path);
    const std::string line = office_text::format_json_line(*o);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first newline found must be the last character, so the newlines inside the text of one
    // record and the path of the other have been escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one record, one line";
    Json::Value value;
    std::string errors;
    ASSERT_TRUE(parse_strict(line, value, errors)) << errors;
    EXPECT_EQ(value["path"].asString(), o->path);
    EXPECT_EQ(value["result"].asInt(), o->result);
    if (o->result == 1) {
      EXPECT_EQ(value["QEVOMDTextContent"].asString(), o->text);
      EXPECT_FALSE(value.isMember("reason"));
    } else {
      EXPECT_EQ(value["reason"].asString(), o->reason);
      // The failed outcome does have text, so this shows that the result decides, not whether the
      // field is empty.
      EXPECT_FALSE(value.isMember("QEVOMDTextContent"));
    }
  }
  // Key order is part of the format: path first, so a reader can stream.
  EXPECT_EQ(office_text::format_json_line(ok).rfind("{\"path\":", 0), 0u);
}

// The keys GetMeta set beside the text, from the host route's records to
// both outputs: strings and integers as they are, dates in UTC, any other
// value as JSON; a record cut short ends the list.
TEST(Properties, FromTheRecordsToJsonAndLines) {
  // A record is the key's length, a space, the key, a type letter, the value's length, a space and
  // the value. Nothing separates records: "1709287200" runs straight into the "19" of the next
  // one, so only the lengths tell where a value ends. Lengths count bytes, so the é in the title
  // counts as two and the title as 12.
  const std::string records =
      "25 QEVOMDContentCreationDatei12 -11644473600"
      "29 QEVOMDContentModificationDatei10 1709287200"
      "19 QEVOMDNumberOfPagesi2 12"
      "11 QEVOMDOtherj6 [true]"
      "11 QEVOMDTitles12 Caf\xC3\xA9 \"plan\"";
  Outcome ok;
  ok.path = "a.docx";
  ok.result = 1;
  ok.text = "Body";
  // The added record promises 20 bytes and has only 5, so it must add nothing, while the five
  // before it are kept.
  ok.properties = office_text::properties_from_records(records + "9 QEVOMDCuts20 short");

  // The lines keep the order of the records, and string values are printed without JSON quoting.
  EXPECT_EQ(office_text::format_property_lines(ok.properties),
            "QEVOMDContentCreationDate: 1601-01-01T00:00:00Z\n"
            "QEVOMDContentModificationDate: 2024-03-01T10:00:00Z\n"
            "QEVOMDNumberOfPages: 12\n"
            "QEVOMDOther: [true]\n"
            "QEVOMDTitle: Caf\xC3\xA9 \"plan\"\n");
  Json::Value line;
  std::string errors;
  ASSERT_TRUE(parse_strict(office_text::format_json_line(ok), line, errors)) << errors;
  Json::Value expected(Json::objectValue);
  expected["path"] = "a.docx";
  expected["result"] = 1;
  expected["QEVOMDTextContent"] = "Body";
  expected["QEVOMDTitle"] = "Caf\xC3\xA9 \"plan\"";
  // In JSON the dates stay numbers of seconds; only the printed lines turn them into UTC. This one
  // does not fit in 32 bits, hence Int64.
  expected["QEVOMDContentCreationDate"] = Json::Int64{-11644473600};
  expected["QEVOMDContentModificationDate"] = Json::Int64{1709287200};
  expected["QEVOMDNumberOfPages"] = Json::Int64{12};
  expected["QEVOMDOther"] = Json::Value(Json::arrayValue);
  expected["QEVOMDOther"].append(true);
  // Whole objects are compared, so a key too many, such as one from the cut record, fails as well
  // as a missing one.
  EXPECT_EQ(line, expected);
  // A failure has no properties.
  ok.result = 0;
  ok.reason = "x";
  EXPECT_EQ(office_text::format_json_line(ok), "{\"path\":\"a.docx\",\"result\":0,\"reason\":\"x\"}\n");
}

TEST(Properties, UtcTimesAcrossTheRange) {
  // The rows sit where calendar arithmetic goes wrong: -1 has to fall back to the previous day
  // instead of rounding towards zero, 2000 is a leap year although it is a century, and 1709251199
  // is the last second of a leap day. The last two rows are far outside the range of 32-bit
  // seconds.
  const struct {
    std::int64_t seconds;
    const char* utc;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {-11644473600, "1601-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(office_text::format_utc(c.seconds), c.utc) << c.seconds;
}

TEST(EscapeControl, KeepsLinesWhole) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Newline, carriage return and tab get their short forms, other control bytes \x and two hex
  // digits. A backslash is not doubled, so the escaped form cannot be turned back: a real newline
  // and a typed \n look the same afterwards.
  const Case cases[] = {
      {"ordinary path", "docs/r\xC3\xA9sum\xC3\xA9.docx", "docs/r\xC3\xA9sum\xC3\xA9.docx"},
      {"newline", "a\nb.docx", "a\\nb.docx"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"escape and DEL", "\x1b[31m\x7f", "\\x1b[31m\\x7f"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"backslash left alone", "a\\nb", "a\\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(office_text::escape_control(c.input), c.expected);
  }
  // The header goes through the same escaping, so a name with a newline cannot break it into two
  // lines.
  EXPECT_EQ(office_text::format_header("a\nb"), "==> a\\nb <==\n");
}

TEST(CombineReason, JoinsWhatWasLogged) {
  struct Case {
    const char* name;
    std::string path;
    std::string cause;
    std::vector<std::string> messages;
    std::string expected;
  };
  // The cause comes first, then the messages in the order they were logged, joined with "; ". A
  // plug-in line loses its ending ", path=x" or ": x" only if x is this document's path in escaped
  // form; host lines are left whole. A name of the form /proc/number/fd/number is replaced by the
  // path, but "self", a missing number or a further part after it prevents that. A repeated
  // message keeps only its first place, so same, same, other, same gives "same; other".
  const Case cases[] = {
      {"host cause then plug-in line without the path",
       "x.docx",
       "",
       {"GetPopenResult: /usr/bin/7z exited with status 2", "office_doc_xml:85 GetPopenResult failed, path=x.docx"},
       "GetPopenResult: /usr/bin/7z exited with status 2; office_doc_xml:85 GetPopenResult failed"},
      {"missing file leads",
       "gone.docx",
       "No such file or directory",
       {"office_doc_xml:85 GetPopenResult failed, path=gone.docx"},
       "No such file or directory; office_doc_xml:85 GetPopenResult failed"},
      {"the path as the plug-in logs it, control bytes escaped",
       "a\nb\x01.docx",
       "",
       {"office_doc_xml:85 GetPopenResult failed, path=a\\nb\\x01.docx"},
       "office_doc_xml:85 GetPopenResult failed"},
      {"path after a colon",
       "dir.docx",
       "",
       {"office_doc_xml:101 Not a regular file: dir.docx"},
       "office_doc_xml:101 Not a regular file"},
      {"host lines keep the path",
       "a.docx",
       "",
       {"GetPopenResult: /usr/bin/7z exited with status 2: ERROR: a.docx"},
       "GetPopenResult: /usr/bin/7z exited with status 2: ERROR: a.docx"},
      {"7-Zip's name for the descriptor becomes the path",
       "a.docx",
       "",
       {"GetPopenResult: /usr/bin/7z exited with status 2: ERROR: /proc/2228/fd/14; Cannot open the file as archive"},
       "GetPopenResult: /usr/bin/7z exited with status 2: ERROR: a.docx; Cannot open the file as archive"},
      {"other /proc names stay",
       "a.docx",
       "",
       {"ERROR: /proc/self/fd/3 /proc/12/fd/ /proc/12/fd/3/x"},
       "ERROR: /proc/self/fd/3 /proc/12/fd/ /proc/12/fd/3/x"},
      {"another path stays",
       "a.docx",
       "",
       {"office_doc_xml:85 GetPopenResult failed, path=b.docx"},
       "office_doc_xml:85 GetPopenResult failed, path=b.docx"},
      {"unknown extension", "a.pdf", "", {"office_doc_xml:78 Unknown ext: pdf"}, "office_doc_xml:78 Unknown ext: pdf"},
      {"duplicates once", "a.docx", "", {"same", "same", "other", "same"}, "same; other"},
      {"nothing logged", "a.docx", "", {}, "extraction failed (the plug-in logged no reason)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(office_text::combine_reason(c.path, c.cause, c.messages), c.expected);
  }
}

// The short reasons for what the host library and the plug-in log when a
// document is refused before 7-Zip runs, or 7-Zip cannot do its work.
TEST(ExplainFailure, ShortagesBoundsAndRefusals) {
  // The first message is also used to name the row, so each row needs at least one. Where several
  // phrases occur, the more telling one has to win: the row with both "Cannot open the file as
  // archive" and "Can't allocate required memory" is explained as a lack of memory. The text too
  // large to store is 1 MiB over 2 GiB (2147483648 bytes).
  const struct {
    std::vector<std::string> messages;
    const char* expected;
  } rows[] = {
      {{"GetPopenResult: /usr/bin/7z cannot start: resource shortage, 6 tries: Too many open files",
        "office_doc_xml:85 GetPopenResult failed"},
       "descriptors, processes or memory ran short (tried again, in vain)"},
      {{"office_doc_xml:128 Cannot open: Too many open files (a resource shortage)"},
       "descriptors, processes or memory ran short (tried again, in vain)"},
      {{"GetPopenResult: /usr/bin/7z exited with status 2: ERROR: a.docx; Cannot open the file as archive; "
        "Can't allocate required memory"},
       "7-Zip ran out of memory (its bound is --max-memory)"},
      {{"office_doc_xml:104 Text too large to store (2148532224 bytes)"}, "text too large to store (2 GiB or more)"},
      {{"office_doc_xml:160 Failed with an exception: std::bad_alloc"}, "the plug-in met an error it could not handle"},
      {{"office_doc_xml:128 Without /proc, 7-Zip would not take this name as it stands ('*', '?' or a leading "
        "'-')"},
       "the name holds '*', '?' or a leading '-', and 7-Zip cannot be given the file's descriptor here"},
      {{"office_doc_xml:130 Refused /dev/stdin: the name leads into /proc, whose links reach the files a process "
        "has open (no document lies there)",
        "office_doc_xml:85 GetPopenResult failed"},
       "the name leads into /proc, whose links open what a process has open (use - for standard input)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.messages[0]);
    office_text::FailureFacts facts;
    // Container and extension agree in every row, so neither can account for the failure and the
    // explanation has to come from the messages.
    facts.container.kind = office_text::ContainerInfo::Kind::zip;
    facts.extension = "docx";
    facts.messages = row.messages;
    // A recognised cause stands alone: the "(detail)" passed in must not appear in the result.
    EXPECT_EQ(office_text::explain_failure(facts, "(detail)"), row.expected);
  }
}

TEST(FormatBytesAndDuration, Units) {
  struct BytesCase {
    double bytes;
    const char* expected;
  };
  // Below 1024 the count is printed whole, above it with one decimal: 1536 / 1024 is 1.5. 1048575
  // is one byte short of a MiB and would round to 1024.0 KiB, so it has to move up to the next
  // unit.
  const BytesCase bytes_cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1.0 MiB"},
      {5.5 * 1048576, "5.5 MiB"},
      {3.0 * (1ull << 30), "3.0 GiB"},
  };
  for (const BytesCase& c : bytes_cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(office_text::format_bytes(c.bytes), c.expected);
  }
  struct DurationCase {
    double seconds;
    const char* expected;
  };
  // Seconds are rounded before they are split up, so 59.6 becomes 60 and carries over to 1:00.
  // Negative times count as zero. Hours appear only when needed, and then the minutes are padded:
  // 3723 is 3600 + 2 * 60 + 3, so 1:02:03.
  const DurationCase duration_cases[] = {
      {0, "0:00"}, {-3, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {750, "12:30"}, {3723, "1:02:03"},
  };
  for (const DurationCase& c : duration_cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(office_text::format_duration(c.seconds), c.expected);
  }
}

TEST(EscapeForTerminal, ControlsAndBadBytesOnly) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Unlike escape_control, this leaves tab and newline alone, since whole texts pass through it.
  // C2 9B is well-formed UTF-8 for a control character, so both its bytes are escaped, while C2
  // A0, just past the control range, stays. Bytes that are not UTF-8 are shown one by one as \x
  // and two digits instead of being replaced.
  const Case cases[] = {
      {"tab and newline stay", "a\tb\nc", "a\tb\nc"},
      {"escape sequence, bell, DEL", "\x1b[31mred\x07\x7f", "\\x1b[31mred\\x07\\x7f"},
      {"C1 CSI and NEL as UTF-8",
       "x\xC2\x9B"
       "1m\xC2\x85",
       "x\\xc2\\x9b1m\\xc2\\x85"},
      {"printable scripts stay",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x9D\xB1 \xF0\x9F\x98\x80 \xC2\xA0",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x9D\xB1 \xF0\x9F\x98\x80 \xC2\xA0"},
      {"bytes that are not UTF-8", "a\xFF\xC3", "a\\xff\\xc3"},
      {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(office_text::escape_for_terminal(c.in), c.out);
  }
}

TEST(LosslessFields, Utf8CheckAndBase64) {
  EXPECT_TRUE(office_text::is_valid_utf8("plain \xE2\x80\x94 \xF4\x8F\xBF\xBF"));
  // In order: a byte that never occurs in UTF-8, a two-byte form cut short, an overlong NUL, a
  // surrogate, a value past U+10FFFF and a three-byte form cut short.
  for (const char* bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x80"}) {
    EXPECT_FALSE(office_text::is_valid_utf8(bad)) << office_text::escape_control(bad);
  }
  // RFC 4648's test vectors, and bytes with the high bit set.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="}};
  // For FF FE the sixteen bits are cut into 63, 63 and, filled up with two zero bits, 56: "//4"
  // and one '=' to make four characters.
  for (const auto& v : vectors) EXPECT_EQ(office_text::base64(v.first), v.second) << v.first;

  Outcome o;
  o.path = "r\xE9sum\xE9.docx";
  o.result = 1;
  o.text = "caf\xE9";
  const std::string line = office_text::format_json_line(o);
  // The ordinary fields can hold only valid UTF-8, so a path or text that is not gets a second
  // field with its exact bytes in base64.
  EXPECT_NE(line.find("\"path_bytes\":\"" + office_text::base64(o.path) + "\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"text_bytes\":\"" + office_text::base64(o.text) + "\""), std::string::npos) << line;
  o.path = "resume.docx";
  o.text = "caf\xC3\xA9";
  const std::string clean = office_text::format_json_line(o);
  // With valid UTF-8 in both, neither extra field may appear.
  EXPECT_EQ(clean.find("_bytes"), std::string::npos) << clean;
}

TEST(FormatSummary, CountsInWords) {
  EXPECT_EQ(office_text::format_count(1204), "1,204");
  EXPECT_EQ(office_text::format_count(999), "999");
  EXPECT_EQ(office_text::format_count(1000000), "1,000,000");
  // The arguments are documents, failed, skipped, not written and, optionally, without text. Parts
  // with a count of zero are left out, except that no failures is said in words.
  EXPECT_EQ(office_text::format_summary(1204, 3, 12, 0), "3 of 1,204 documents failed; 12 skipped");
  EXPECT_EQ(office_text::format_summary(1, 0, 0, 0), "1 document, none failed");
  EXPECT_EQ(office_text::format_summary(5, 0, 0, 2), "5 documents, none failed; 2 could not be written");
  EXPECT_EQ(office_text::format_summary(9, 1, 4, 0, 2), "1 of 9 documents failed; 2 gave no text; 4 skipped");
}

TEST(WrapText, FitsTheWidth) {
  // "one two" takes 7 of the 9 columns and "three" would not fit after it; "three four" needs 10,
  // so it is broken too.
  EXPECT_EQ(office_text::wrap_text("one two three four", 9), "one two\nthree\nfour");
  // Line breaks in the text are kept, and "b c" fills the width of 3 exactly without being broken.
  EXPECT_EQ(office_text::wrap_text("a\nb c", 3), "a\nb c");
  // A word longer than the width is not cut: it gets a line to itself and sticks out.
  EXPECT_EQ(office_text::wrap_text("unbreakable-word x", 5), "unbreakable-word\nx");
}
