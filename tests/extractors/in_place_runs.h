#ifndef OFFICE_DOC_XML_TESTS_EXTRACTORS_IN_PLACE_RUNS_H
#define OFFICE_DOC_XML_TESTS_EXTRACTORS_IN_PLACE_RUNS_H

// Feeds one run to two extractors in the same state: to `in_place` as the
// tokenizer hands over a run of a UTF-8 stream (bytes in place, references
// undecoded), to `decoded` as a decoded string; then expects the same text
// and the same owed space of both.

#include <string>

#include <gtest/gtest.h>

template <typename Parser>
void expect_run_in_place_as_decoded(Parser& in_place, Parser& decoded, const std::string& run) {
  in_place.process_utf8_text(run.data(), run.size());
  std::string text = run;
  decoded.decode_entities(text);
  decoded.process_text(text);
  EXPECT_EQ(in_place.dump, decoded.dump);
  EXPECT_EQ(in_place.pending_space, decoded.pending_space);
}

#endif
