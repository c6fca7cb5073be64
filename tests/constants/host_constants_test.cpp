// The host's vocabulary as the module carries it: every constant's value and
// place, the ones built from earlier constants, the descriptor map's keys and
// records, and that all of it exists before objects of other units are built.

#include "host_constants.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

using QEVO::CONTENT_EXTRACT::_tag_meta_map_;

// Built with default priority, as the entry point's extension families are.
// This unit is linked ahead of the constants, so without their priority these
// would run first and see empty objects.
const std::string text_key_seen_at_load = text_content_key;
const std::string defaults_path_seen_at_load = defaults_conf_path;
const std::size_t map_size_seen_at_load = attribute_meta_map.size();

struct Fields {
  int kind, flag1, flag2, flag3;
};

bool operator==(const _tag_meta_map_& record, const Fields& f) {
  return record.kind == f.kind && record.flag1 == f.flag1 && record.flag2 == f.flag2 &&
         record.flag3 == f.flag3;
}

std::tuple<int, int, int, int> as_tuple(const _tag_meta_map_& r) {
  return {r.kind, r.flag1, r.flag2, r.flag3};
}

struct AttributeRow {
  const std::string* constant;
  const char* key;
  Fields fields;
};

// The host's table, group by group and, within a group, in the map's order.
// These are also the constants that follow the named programs, in this order.
const AttributeRow attribute_rows[] = {
    {&acquisition_make_key, "QEVOMDAcquisitionMake", {0, 1, 0, 0}},
    {&acquisition_model_key, "QEVOMDAcquisitionModel", {0, 1, 0, 0}},
    {&album_key, "QEVOMDAlbum", {0, 1, 0, 0}},
    {&aperture_key, "QEVOMDAperture", {0, 1, 0, 0}},
    {&apple_loop_descriptors_key, "QEVOMDAppleLoopDescriptors", {0, 1, 0, 0}},
    {&apple_loops_key_filter_type_key, "QEVOMDAppleLoopsKeyFilterType", {0, 1, 0, 0}},
    {&apple_loops_loop_mode_key, "QEVOMDAppleLoopsLoopMode", {0, 1, 0, 0}},
    {&apple_loops_root_key_key, "QEVOMDAppleLoopsRootKey", {0, 1, 0, 0}},
    {&audiences_key, "QEVOMDAudiences", {0, 1, 0, 0}},
    {&audio_encoding_application_key, "QEVOMDAudioEncodingApplication", {0, 1, 0, 0}},
    {&author_addresses_key, "QEVOMDAuthorAddresses", {0, 1, 0, 0}},
    {&authors_key, "QEVOMDAuthors", {0, 1, 0, 0}},
    {&city_key, "QEVOMDCity", {0, 1, 0, 0}},
    {&codecs_key, "QEVOMDCodecs", {0, 1, 0, 0}},
    {&color_space_key, "QEVOMDColorSpace", {0, 1, 0, 0}},
    {&comment_key, "QEVOMDComment", {0, 1, 0, 0}},
    {&composer_key, "QEVOMDComposer", {0, 1, 0, 0}},
    {&contact_keyworlds_key, "QEVOMDContactKeyworlds", {0, 1, 0, 0}},
    {&content_type_key, "QEVOMDContentType", {0, 1, 0, 0}},
    {&content_type_tree_key, "QEVOMDContentTypeTree", {0, 1, 0, 0}},
    {&contributors_key, "QEVOMDContributors", {0, 1, 0, 0}},
    {&copyright_key, "QEVOMDCopyright", {0, 1, 0, 0}},
    {&country_key, "QEVOMDCountry", {0, 1, 0, 0}},
    {&coverage_key, "QEVOMDCoverage", {0, 1, 0, 0}},
    {&creator_key, "QEVOMDCreator", {0, 1, 0, 0}},
    {&delivery_type_key, "QEVOMDDeliveryType", {0, 1, 0, 0}},
    {&description_key, "QEVOMDDescription", {0, 1, 0, 0}},
    {&display_name_key, "QEVOMDDisplayName", {0, 1, 0, 0}},
    {&exif_version_key, "QEVOMDEXIFVersion", {0, 1, 0, 0}},
    {&email_addresses_key, "QEVOMDEmailAddresses", {0, 1, 0, 0}},
    {&encoding_applications_key, "QEVOMDEncodingApplications", {0, 1, 0, 0}},
    {&exposure_program_key, "QEVOMDExposureProgram", {0, 1, 0, 0}},
    {&exposure_time_string_key, "QEVOMDExposureTimeString", {0, 1, 0, 0}},
    {&extension_key, "QEVOMDExtension", {0, 1, 0, 0}},
    {&fs_name_key, "QEVOMDFSName", {0, 1, 0, 0}},
    {&finder_comment_key, "QEVOMDFinderComment", {0, 1, 0, 0}},
    {&fonts_key, "QEVOMDFonts", {0, 1, 0, 0}},
    {&headline_key, "QEVOMDHeadline", {0, 1, 0, 0}},
    {&identifier_key, "QEVOMDIdentifier", {0, 1, 0, 0}},
    {&instant_message_addresses_key, "QEVOMDInstantMessageAddresses", {0, 1, 0, 0}},
    {&instructions_key, "QEVOMDInstructions", {0, 1, 0, 0}},
    {&key_signature_key, "QEVOMDKeySignature", {0, 1, 0, 0}},
    {&keywords_key, "QEVOMDKeywords", {0, 1, 0, 0}},
    {&kind_key, "QEVOMDKind", {0, 1, 0, 0}},
    {&languages_key, "QEVOMDLanguages", {0, 1, 0, 0}},
    {&layer_names_key, "QEVOMDLayerNames", {0, 1, 0, 0}},
    {&lyricist_key, "QEVOMDLyricist", {0, 1, 0, 0}},
    {&media_types_key, "QEVOMDMediaTypes", {0, 1, 0, 0}},
    {&metering_mode_key, "QEVOMDMeteringMode", {0, 1, 0, 0}},
    {&musical_genre_key, "QEVOMDMusicalGenre", {0, 1, 0, 0}},
    {&musical_instrument_category_key, "QEVOMDMusicalInstrumentCategory", {0, 1, 0, 0}},
    {&musical_instrument_name_key, "QEVOMDMusicalInstrumentName", {0, 1, 0, 0}},
    {&named_location_key, "QEVOMDNamedLocation", {0, 1, 0, 0}},
    {&organizations_key, "QEVOMDOrganizations", {0, 1, 0, 0}},
    {&participants_key, "QEVOMDParticipants", {0, 1, 0, 0}},
    {&phone_numbers_key, "QEVOMDPhoneNumbers", {0, 1, 0, 0}},
    {&profile_name_key, "QEVOMDProfileName", {0, 1, 0, 0}},
    {&projects_key, "QEVOMDProjects", {0, 1, 0, 0}},
    {&publishers_key, "QEVOMDPublishers", {0, 1, 0, 0}},
    {&recipient_addresses_key, "QEVOMDRecipientAddresses", {0, 1, 0, 0}},
    {&recipients_key, "QEVOMDRecipients", {0, 1, 0, 0}},
    {&rights_key, "QEVOMDRights", {0, 1, 0, 0}},
    {&security_method_key, "QEVOMDSecurityMethod", {0, 1, 0, 0}},
    {&time_signature_key, "QEVOMDTimeSignature", {0, 1, 0, 0}},
    {&title_key, "QEVOMDTitle", {0, 1, 0, 0}},
    {&version_key, "QEVOMDVersion", {0, 1, 0, 0}},
    {&where_froms_key, "QEVOMDWhereFroms", {0, 1, 0, 0}},
    {&state_or_province_key, "QEVOStateOrProvince", {0, 1, 0, 0}},
    {&group_id_key, "_QEVOMDGroupId", {0, 1, 0, 0}},
    {&owner_group_id_key, "QEVOMDOwnerGroupID", {0, 1, 0, 1}},
    {&owner_user_id_key, "QEVOMDOwnerUserID", {0, 1, 0, 1}},
    {&parent_key, "QEVOMDParent", {0, 1, 0, 1}},
    {&path_key, "QEVOMDPath", {0, 1, 0, 1}},
    {&privilege_key, "QEVOMDPrivilege", {0, 1, 0, 1}},
    {&search_file_name_key, "QEVOMDSearchFileName", {0, 1, 1, 0}},
    {&attribute_change_date_key, "QEVOMDAttributeChangeDate", {1, 0, 0, 0}},
    {&audio_bit_rate_key, "QEVOMDAudioBitRate", {1, 0, 0, 0}},
    {&audio_channel_count_key, "QEVOMDAudioChannelCount", {1, 0, 0, 0}},
    {&audio_sample_rate_key, "QEVOMDAudioSampleRate", {1, 0, 0, 0}},
    {&audio_track_number_key, "QEVOMDAudioTrackNumber", {1, 0, 0, 0}},
    {&bits_per_sample_key, "QEVOMDBitsPerSample", {1, 0, 0, 0}},
    {&content_creation_date_key, "QEVOMDContentCreationDate", {1, 0, 0, 0}},
    {&content_modification_date_key, "QEVOMDContentModificationDate", {1, 0, 0, 0}},
    {&date_added_key, "QEVOMDDateAdded", {1, 0, 0, 0}},
    {&due_date_key, "QEVOMDDueDate", {1, 0, 0, 0}},
    {&exposure_mode_key, "QEVOMDExposureMode", {1, 0, 0, 0}},
    {&exposure_time_seconds_key, "QEVOMDExposureTimeSeconds", {1, 0, 0, 0}},
    {&f_number_key, "QEVOMDFNumber", {1, 0, 0, 0}},
    {&fs_content_change_date_key, "QEVOMDFSContentChangeDate", {1, 0, 0, 0}},
    {&fs_creation_date_key, "QEVOMDFSCreationDate", {1, 0, 0, 0}},
    {&fs_label_key, "QEVOMDFSLabel", {1, 0, 0, 0}},
    {&fs_node_count_key, "QEVOMDFSNodeCount", {1, 0, 0, 0}},
    {&fs_size_key, "QEVOMDFSSize", {1, 0, 0, 0}},
    {&finder_open_date_key, "QEVOMDFinderOpenDate", {1, 0, 0, 0}},
    {&focal_length_key, "QEVOMDFocalLength", {1, 0, 0, 0}},
    {&iso_speed_key, "QEVOMDISOSpeed", {1, 0, 0, 0}},
    {&last_used_date_key, "QEVOMDLastUsedDate", {1, 0, 0, 0}},
    {&logical_size_key, "QEVOMDLogicalSize", {1, 0, 0, 0}},
    {&max_aperture_key, "QEVOMDMaxAperture", {1, 0, 0, 0}},
    {&number_of_pages_key, "QEVOMDNumberOfPages", {1, 0, 0, 0}},
    {&orientation_key, "QEVOMDOrientation", {1, 0, 0, 0}},
    {&page_height_key, "QEVOMDPageHeight", {1, 0, 0, 0}},
    {&page_width_key, "QEVOMDPageWidth", {1, 0, 0, 0}},
    {&physical_size_key, "QEVOMDPhysicalSize", {1, 0, 0, 0}},
    {&pixel_count_key, "QEVOMDPixelCount", {1, 0, 0, 0}},
    {&pixel_height_key, "QEVOMDPixelHeight", {1, 0, 0, 0}},
    {&pixel_width_key, "QEVOMDPixelWidth", {1, 0, 0, 0}},
    {&recoding_date_key, "QEVOMDRecodingDate", {1, 0, 0, 0}},
    {&recording_year_key, "QEVOMDRecordingYear", {1, 0, 0, 0}},
    {&resolution_height_dpi_key, "QEVOMDResolutionHeightDPI", {1, 0, 0, 0}},
    {&resolution_width_dpi_key, "QEVOMDResolutionWidthDPI", {1, 0, 0, 0}},
    {&start_rating_key, "QEVOMDStartRating", {1, 0, 0, 0}},
    {&tempo_key, "QEVOMDTempo", {1, 0, 0, 0}},
    {&total_bit_rate_key, "QEVOMDTotalBitRate", {1, 0, 0, 0}},
    {&video_bit_rate_key, "QEVOMDVideoBitRate", {1, 0, 0, 0}},
    {&white_balance_key, "QEVOMDWhiteBalance", {1, 0, 0, 0}},
    {&finder_label_key, "_QEVOMDFinderLabel", {1, 0, 0, 0}},
    {&duration_second_key, "QEVOMDDurationSecond", {2, 0, 0, 0}},
    {&fs_invisible_key, "QEVOMDFSInvisible", {3, 0, 0, 0}},
    {&fs_is_extension_hidden_key, "QEVOMDFSIsExtensionHidden", {3, 0, 0, 0}},
    {&flash_on_off_key, "QEVOMDFlashOnOff", {3, 0, 0, 0}},
    {&general_midi_sequence_key, "QEVOMDGeneralMIDISequence", {3, 0, 0, 0}},
    {&has_alpha_channel_key, "QEVOMDHasAlphaChannel", {3, 0, 0, 0}},
    {&red_eye_on_off_key, "QEVOMDRedEyeOnOff", {3, 0, 0, 0}},
    {&streamable_key, "QEVOMDStreamable", {3, 0, 0, 0}},
    {&is_dir_key, "QEVOMDIsDir", {3, 0, 0, 1}},
    {&text_content_key, "QEVOMDTextContent", {4, 0, 0, 0}},
    {&user_tags_key, "_QEVOMDUserTags", {4, 0, 0, 0}},
    {&wildcard_key, "QEVOMDWildcard", {4, 0, 0, 1}},
};

struct NumberedConstant {
  int number;  // the constant's place in the host's list, from 1
  const std::string* constant;
  const char* value;
};

const NumberedConstant other_constants[] = {
    {1, &run_dir, "/var/run/"},
    {2, &daemon_pid_file, "qevocontentextractd.pid"},
    {3, &daemon_socket_file, "qevocontentextractd.sock"},
    {4, &daemon_pid_path, "/var/run/qevocontentextractd.pid"},
    {5, &daemon_socket_path, "/var/run/qevocontentextractd.sock"},
    {6, &install_dir, "/usr/qevo/qevoce/"},
    {7, &install_conf_dir, "/usr/qevo/qevoce/conf/"},
    {8, &install_scripts_dir, "/usr/qevo/qevoce/scripts/"},
    {9, &defaults_conf_path, "/usr/qevo/qevoce/conf/defaults"},
    {10, &plugin_dir, "/usr/lib/qevoce/"},
    {11, &etc_dir, "/usr/qevo/etc/qevoce/"},
    {12, &extension_conf_dir, "/usr/qevo/etc/qevoce/extension/"},
    {13, &plugin_word_type, "type"},
    {14, &plugin_word_tool, "tool"},
    {15, &plugin_word_lib, "lib"},
    {16, &plugin_word_ext, "ext"},
    {17, &plugin_word_preload, "preload"},
    {18, &entry_point_name, "GetMeta"},
    {19, &message_word_ext, "ext"},
    {20, &message_word_action, "action"},
    {21, &message_word_cfg, "cfg"},
    {22, &message_word_path, "path"},
    {23, &message_word_type, "type"},
    {24, &message_word_type_need, "type_need"},
    {25, &message_word_parse, "parse"},
    {26, &message_word_success, "success"},
    {27, &message_word_data, "data"},
    {28, &archive_tool_path, "/usr/bin/7z"},
    {29, &python_path, "/usr/bin/python"},
    {30, &php_path, "/usr/bin/php"},
    {31, &pdftotext_path, "/usr/bin/pdftotext"},
    {32, &phpoffice_dir, "/usr/lib/php/phpoffice/"},
    {162, &yes_word, "y"},
    {163, &no_word, "n"},
};

constexpr int first_attribute_number = 33;
constexpr std::size_t attribute_count = 129;

TEST(HostConstants, EveryConstantReadsAsListed) {
  ASSERT_EQ(std::size(attribute_rows), attribute_count);
  std::set<int> numbers;
  for (const NumberedConstant& c : other_constants) {
    SCOPED_TRACE("constant " + std::to_string(c.number));
    numbers.insert(c.number);
    EXPECT_EQ(*c.constant, c.value);
  }
  for (std::size_t i = 0; i < attribute_count; ++i) {
    const int number = first_attribute_number + static_cast<int>(i);
    SCOPED_TRACE("constant " + std::to_string(number));
    numbers.insert(number);
    EXPECT_EQ(*attribute_rows[i].constant, attribute_rows[i].key);
  }
  // The two tables together name every constant from 1 to 163 once.
  EXPECT_EQ(numbers.size(), 163u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 163);
}

TEST(HostConstants, EveryConstantIsItsOwnObject) {
  std::set<const std::string*> objects;
  for (const NumberedConstant& c : other_constants) objects.insert(c.constant);
  for (const AttributeRow& row : attribute_rows) objects.insert(row.constant);
  EXPECT_EQ(objects.size(), 163u);

  // Equal words used in different places are separate constants, as in the host.
  EXPECT_NE(&plugin_word_type, &message_word_type);
  EXPECT_EQ(plugin_word_type, message_word_type);
  EXPECT_NE(&plugin_word_ext, &message_word_ext);
  EXPECT_EQ(plugin_word_ext, message_word_ext);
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
}

TEST(HostConstants, BuiltBeforeObjectsOfOtherUnits) {
  EXPECT_EQ(text_key_seen_at_load, "QEVOMDTextContent");
  EXPECT_EQ(defaults_path_seen_at_load, "/usr/qevo/qevoce/conf/defaults");
  EXPECT_EQ(map_size_seen_at_load, attribute_count);
}

TEST(AttributeMetaMap, HoldsEveryKeyOnceWithItsRecord) {
  EXPECT_EQ(attribute_meta_map.size(), attribute_count);
  std::set<const _tag_meta_map_*> records;
  for (const AttributeRow& row : attribute_rows) {
    SCOPED_TRACE(row.key);
    const auto it = attribute_meta_map.find(row.key);
    ASSERT_NE(it, attribute_meta_map.end());
    ASSERT_NE(it->second, nullptr);
    EXPECT_TRUE(*it->second == row.fields)
        << "got " << it->second->kind << ", " << it->second->flag1 << ", " << it->second->flag2
        << ", " << it->second->flag3;
    records.insert(it->second);
  }
  EXPECT_EQ(records.size(), attribute_count) << "each key has a record of its own";
}

TEST(AttributeMetaMap, TextContentKeyFindsItsRecord) {
  const auto it = attribute_meta_map.find("QEVOMDTextContent");
  ASSERT_NE(it, attribute_meta_map.end());
  EXPECT_TRUE(*it->second == (Fields{4, 0, 0, 0}));
  EXPECT_EQ(attribute_meta_map.find(text_content_key), it);
}

TEST(AttributeMetaMap, NearMissesFindNothing) {
  const std::string near_misses[] = {
      "qevomdtextcontent",
      "QEVOMDTEXTCONTENT",
      "qEVOMDTextContent",
      "QEVOMDTextConten",
      "QEVOMDTextContents",
      "QEVOMDTextContent ",
      " QEVOMDTextContent",
      std::string("QEVOMDTextContent\0", 18),
      "QEVOMDUserTags",         // the host's key begins with '_'
      "QEVOMDStateOrProvince",  // the host's key has no "MD"
      "QEVOMDContactKeywords",  // the host's key is misspelt
      "",
  };
  for (const std::string& key : near_misses) {
    SCOPED_TRACE("\"" + key + "\"");
    EXPECT_EQ(attribute_meta_map.count(key), 0u);
  }
}

TEST(AttributeMetaMap, GroupSizes) {
  const std::map<std::tuple<int, int, int, int>, std::size_t> expected = {
      {{0, 1, 0, 0}, 69}, {{0, 1, 0, 1}, 5}, {{0, 1, 1, 0}, 1}, {{1, 0, 0, 0}, 42},
      {{2, 0, 0, 0}, 1},  {{3, 0, 0, 0}, 7}, {{3, 0, 0, 1}, 1}, {{4, 0, 0, 0}, 2},
      {{4, 0, 0, 1}, 1},
  };
  std::map<std::tuple<int, int, int, int>, std::size_t> counted;
  for (const auto& entry : attribute_meta_map) ++counted[as_tuple(*entry.second)];
  EXPECT_EQ(counted, expected);
}

// Keys compare as bytes: upper case sorts before lower case and '_' after
// both, which a case-folding comparison would get wrong.
TEST(AttributeMetaMap, OrdersKeysByteByByte) {
  ASSERT_EQ(attribute_meta_map.size(), attribute_count);
  EXPECT_EQ(attribute_meta_map.begin()->first, "QEVOMDAcquisitionMake");
  EXPECT_EQ(attribute_meta_map.rbegin()->first, "_QEVOMDUserTags");

  // Within each group the listing above is in the map's order.
  std::map<std::tuple<int, int, int, int>, std::vector<std::string>> listed, in_map;
  for (const AttributeRow& row : attribute_rows) {
    const Fields& f = row.fields;
    listed[{f.kind, f.flag1, f.flag2, f.flag3}].push_back(row.key);
  }
  for (const auto& entry : attribute_meta_map) in_map[as_tuple(*entry.second)].push_back(entry.first);
  EXPECT_EQ(in_map, listed);
}

}  // namespace
