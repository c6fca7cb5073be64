#ifndef OFFICE_DOC_XML_TESTS_MARKUP_RECORDING_PARSER_H
#define OFFICE_DOC_XML_TESTS_MARKUP_RECORDING_PARSER_H

// A parser that writes each event to `events`, separated by single spaces:
//   text(Hello) <p class=x> </p>
// Start tags list the attributes found among `names` (the only way to read
// them is get_parameter, so a test says which names it cares about). Text and
// end-tag events must see no attributes at all; a name found there is
// recorded as "[stale name]".

#include <sstream>
#include <string>
#include <vector>

#include "markup/html_parser.h"

class RecordingParser : public HtmlParser {
 public:
  explicit RecordingParser(const std::string& names = "") {
    std::istringstream in(names);
    for (std::string n; in >> n;) names_.push_back(n);
  }

  void process_text(const std::string& text) override {
    add("text(" + text + ")");
    check_no_attributes();
  }
  bool opening_tag(const std::string& name) override {
    std::string e = "<" + name;
    for (const std::string& n : names_) {
      std::string value;
      if (get_parameter(n, value)) e += " " + n + "=" + value;
    }
    add(e + ">");
    return tag_result();
  }
  bool closing_tag(const std::string& name) override {
    add("</" + name + ">");
    check_no_attributes();
    return tag_result();
  }

  std::string events;
  int tag_events = 0;     // start and end tags seen so far
  int false_at_tag = -1;  // the tag event (counted from 0) whose handler returns false

 private:
  void add(const std::string& e) {
    if (!events.empty()) events += ' ';
    events += e;
  }
  bool tag_result() { return tag_events++ != false_at_tag; }
  void check_no_attributes() {
    for (const std::string& n : names_) {
      std::string value;
      if (get_parameter(n, value)) add("[stale " + n + "]");
    }
  }

  std::vector<std::string> names_;
};

// The events of one parse of `input` by a fresh parser.
inline std::string events_of(const std::string& input, const std::string& names = "") {
  RecordingParser p(names);
  p.parse_html(input);
  return p.events;
}

#endif
