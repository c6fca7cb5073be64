// The host's vocabulary, checked by its shape rather than by a second copy of
// it: how many keys each descriptor has, the order the records are listed
// in, that no key or record is shared, the constants built from earlier
// ones, that all of it exists before objects of other units are built, and a
// sample of values read against the host's spelling. The host's odd
// spellings are pinned in a group of their own at the end.

#include "plugin/host_constants.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

using QEVO::CONTENT_EXTRACT::_tag_meta_map_;
using Descriptor = std::tuple<int, int, int, int>;

// Built with default priority, as objects of the module's other units are.
// This unit is linked ahead of the constants, so without their priority these
// would run first and see empty objects.
const std::string text_key_seen_at_load = text_content_key;
const std::string defaults_path_seen_at_load = defaults_conf_path;
const std::size_t map_size_seen_at_load = attribute_meta_map.size();

constexpr std::size_t attribute_count = 129;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

Descriptor descriptor_of(const _tag_meta_map_& r) { return {r.kind, r.flag1, r.flag2, r.flag3}; }

// The map's records in the order the module lists them (they are one array,
// so address order is listing order), each with its key.
std::vector<std::pair<const _tag_meta_map_*, std::string>> records_in_listed_order() {
  std::vector<std::pair<const _tag_meta_map_*, std::string>> records;
  for (const auto& entry : attribute_meta_map) records.emplace_back(entry.second, entry.first);
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return std::less<const _tag_meta_map_*>()(a.first, b.first); });
  return records;
}

TEST(HostConstants, BuiltBeforeObjectsOfOtherUnits) {
  EXPECT_EQ(text_key_seen_at_load, "QEVOMDTextContent");
  EXPECT_EQ(defaults_path_seen_at_load, "/usr/qevo/qevoce/conf/defaults");
  EXPECT_EQ(map_size_seen_at_load, attribute_count);
}

TEST(HostConstants, BuiltFromEarlierConstants) {
  struct Concatenation {
    const char* name;
    const std::string& built;
    const std::string& head;
    std::string tail;
  };
  const Concatenation cases[] = {
      {"daemon_pid_path", daemon_pid_path, run_dir, daemon_pid_file},
      {"daemon_socket_path", daemon_socket_path, run_dir, daemon_socket_file},
      {"install_conf_dir", install_conf_dir, install_dir, "conf/"},
      {"install_scripts_dir", install_scripts_dir, install_dir, "scripts/"},
      {"defaults_conf_path", defaults_conf_path, install_conf_dir, "defaults"},
      {"extension_conf_dir", extension_conf_dir, etc_dir, "extension/"},
  };
  for (const Concatenation& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.head.empty());
    EXPECT_EQ(c.built, c.head + c.tail);
  }
  EXPECT_EQ(daemon_socket_path, "/var/run/qevocontentextractd.sock");
  EXPECT_EQ(extension_conf_dir, "/usr/qevo/etc/qevoce/extension/");
}

// A sample from each group of the header, the two the plug-in reads first.
TEST(HostConstants, SampleReadsAsTheHostSpellsIt) {
  struct Sample {
    const std::string& constant;
    const char* value;
  };
  const Sample samples[] = {
      {archive_tool_path, "/usr/bin/7z"},
      {text_content_key, "QEVOMDTextContent"},
      {run_dir, "/var/run/"},
      {daemon_pid_file, "qevocontentextractd.pid"},
      {install_dir, "/usr/qevo/qevoce/"},
      {plugin_dir, "/usr/lib/qevoce/"},
      {plugin_word_preload, "preload"},
      {entry_point_name, "GetMeta"},
      {message_word_type_need, "type_need"},
      {message_word_success, "success"},
      {pdftotext_path, "/usr/bin/pdftotext"},
      {phpoffice_dir, "/usr/lib/php/phpoffice/"},
      {yes_word, "y"},
      {no_word, "n"},
  };
  for (const Sample& s : samples) EXPECT_EQ(s.constant, s.value);
}

TEST(HostConstants, EqualWordsAreSeparateObjects) {
  // Equal words used in different places are separate constants, as in the host.
  EXPECT_NE(&plugin_word_type, &message_word_type);
  EXPECT_EQ(plugin_word_type, message_word_type);
  EXPECT_NE(&plugin_word_ext, &message_word_ext);
  EXPECT_EQ(plugin_word_ext, message_word_ext);
}

TEST(AttributeMetaMap, KeysPerDescriptor) {
  const std::map<Descriptor, std::size_t> expected = {
      {{0, 1, 0, 0}, 69}, {{0, 1, 0, 1}, 5}, {{0, 1, 1, 0}, 1}, {{1, 0, 0, 0}, 42}, {{2, 0, 0, 0}, 1},
      {{3, 0, 0, 0}, 7},  {{3, 0, 0, 1}, 1}, {{4, 0, 0, 0}, 2}, {{4, 0, 0, 1}, 1},
  };
  std::map<Descriptor, std::size_t> counted;
  for (const auto& entry : attribute_meta_map) {
    ASSERT_NE(entry.second, nullptr) << entry.first;
    ++counted[descriptor_of(*entry.second)];
  }
  EXPECT_EQ(attribute_meta_map.size(), attribute_count);
  EXPECT_EQ(counted, expected);
}

// Every key has a record of its own, and no two keys differ only in case
// (one would be a mistyped copy of the other). Each has the host's shape.
TEST(AttributeMetaMap, KeysAndRecordsAreUnique) {
  std::set<const _tag_meta_map_*> records;
  std::set<std::string> folded;
  for (const auto& entry : attribute_meta_map) {
    SCOPED_TRACE(entry.first);
    records.insert(entry.second);
    std::string lower = entry.first;
    for (char& c : lower) c = is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    EXPECT_TRUE(folded.insert(lower).second) << "another key differs only in case";
    const std::size_t at = entry.first[0] == '_' ? 1 : 0;
    EXPECT_EQ(entry.first.compare(at, 4, "QEVO"), 0);
    EXPECT_TRUE(std::all_of(entry.first.begin() + static_cast<std::ptrdiff_t>(at), entry.first.end(),
                            [](char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }));
  }
  EXPECT_EQ(records.size(), attribute_count);
}

// The records are listed group by group, in the header's order of groups,
// from the host's first key to its last.
TEST(AttributeMetaMap, RecordsListedGroupByGroup) {
  const auto records = records_in_listed_order();
  ASSERT_EQ(records.size(), attribute_count);
  for (std::size_t i = 1; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].second);
    EXPECT_LE(descriptor_of(*records[i - 1].first), descriptor_of(*records[i].first));
  }
  EXPECT_EQ(records.front().second, acquisition_make_key);
  EXPECT_EQ(records.back().second, wildcard_key);
}

// One key of every descriptor: the constant, the key the map holds for it
// and its record.
TEST(AttributeMetaMap, SampleKeyOfEachDescriptor) {
  struct Sample {
    const std::string& constant;
    const char* key;
    Descriptor descriptor;
  };
  const Sample samples[] = {
      {title_key, "QEVOMDTitle", {0, 1, 0, 0}},
      {path_key, "QEVOMDPath", {0, 1, 0, 1}},
      {search_file_name_key, "QEVOMDSearchFileName", {0, 1, 1, 0}},
      {fs_size_key, "QEVOMDFSSize", {1, 0, 0, 0}},
      {duration_second_key, "QEVOMDDurationSecond", {2, 0, 0, 0}},
      {streamable_key, "QEVOMDStreamable", {3, 0, 0, 0}},
      {is_dir_key, "QEVOMDIsDir", {3, 0, 0, 1}},
      {text_content_key, "QEVOMDTextContent", {4, 0, 0, 0}},
      {wildcard_key, "QEVOMDWildcard", {4, 0, 0, 1}},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(s.constant, s.key);
    const auto it = attribute_meta_map.find(s.constant);
    ASSERT_NE(it, attribute_meta_map.end());
    EXPECT_EQ(descriptor_of(*it->second), s.descriptor);
  }
}

// Kept on purpose: the host's own spellings, misspelt, without "MD" or with
// a leading '_'. The host looks keys up byte for byte, so a corrected
// spelling would file the attribute under a key it never reads. Each row is
// the constant, the host's key, and the corrected spelling that must not be
// there.
TEST(AttributeMetaMap, HostSpellingsKeptOnPurpose) {
  struct Spelling {
    const std::string& constant;
    const char* host_key;
    const char* corrected;
  };
  const Spelling spellings[] = {
      {contact_keyworlds_key, "QEVOMDContactKeyworlds", "QEVOMDContactKeywords"},
      {recoding_date_key, "QEVOMDRecodingDate", "QEVOMDRecordingDate"},
      {start_rating_key, "QEVOMDStartRating", "QEVOMDStarRating"},
      {state_or_province_key, "QEVOStateOrProvince", "QEVOMDStateOrProvince"},
      {group_id_key, "_QEVOMDGroupId", "QEVOMDGroupId"},
      {finder_label_key, "_QEVOMDFinderLabel", "QEVOMDFinderLabel"},
      {user_tags_key, "_QEVOMDUserTags", "QEVOMDUserTags"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.host_key);
    EXPECT_EQ(s.constant, s.host_key);
    EXPECT_EQ(attribute_meta_map.count(s.host_key), 1u);
    EXPECT_EQ(attribute_meta_map.count(s.corrected), 0u);
  }
}

}  // namespace
