#ifndef OFFICE_DOC_XML_PLUGIN_HOST_CONSTANTS_H
#define OFFICE_DOC_XML_PLUGIN_HOST_CONSTANTS_H

// The host framework's vocabulary, carried as objects of our own: the host
// daemon's files and directories, the words of plug-in descriptions and of
// requests and replies, the programs it knows, and every metadata attribute
// key with its descriptor. The plug-in itself reads only archive_tool_path,
// text_content_key and the keys of the document properties it stores (see
// plugin/extraction.h); the rest is here so that the vocabulary stays whole
// and matches the host's, byte for byte.
//
// All of it is built when the module is loaded, before any other namespace-
// scope object of the module (see host_constants.cpp), is never written
// afterwards and is destroyed at unload.

#include <cstdint>
#include <map>
#include <string>

namespace QEVO {
namespace CONTENT_EXTRACT {

// One attribute's descriptor, four 32-bit fields laid out as the host lays
// them out. The host documents no meaning for them; across its table the
// first is a small code from 0 to 4 and the other three are 0 or 1 flags.
struct _tag_meta_map_ {
  std::int32_t kind;
  std::int32_t flag1;
  std::int32_t flag2;
  std::int32_t flag3;
};

}  // namespace CONTENT_EXTRACT
}  // namespace QEVO

// The host daemon's run-time files. The paths are the directory followed by
// the file name, so they follow any change to either.
extern const std::string run_dir;
extern const std::string daemon_pid_file;
extern const std::string daemon_socket_file;
extern const std::string daemon_pid_path;
extern const std::string daemon_socket_path;

// Installation and configuration directories; the nested ones are built from
// their parent.
extern const std::string install_dir;
extern const std::string install_conf_dir;
extern const std::string install_scripts_dir;
extern const std::string defaults_conf_path;
extern const std::string plugin_dir;
extern const std::string etc_dir;
extern const std::string extension_conf_dir;

// Words of a plug-in description. entry_point_name is the symbol the host
// looks up in a plug-in.
extern const std::string plugin_word_type;
extern const std::string plugin_word_tool;
extern const std::string plugin_word_lib;
extern const std::string plugin_word_ext;
extern const std::string plugin_word_preload;
extern const std::string entry_point_name;

// Words of requests and replies. Some repeat a description word ("type",
// "ext") but are distinct objects, as they are in the host.
extern const std::string message_word_ext;
extern const std::string message_word_action;
extern const std::string message_word_cfg;
extern const std::string message_word_path;
extern const std::string message_word_type;
extern const std::string message_word_type_need;
extern const std::string message_word_parse;
extern const std::string message_word_success;
extern const std::string message_word_data;

// Programs the host knows. archive_tool_path is the one this plug-in runs.
extern const std::string archive_tool_path;
extern const std::string python_path;
extern const std::string php_path;
extern const std::string pdftotext_path;
extern const std::string phpoffice_dir;

// Metadata attribute keys, one per attribute, grouped by descriptor and kept in
// the host's spelling: a few begin with '_', QEVOStateOrProvince has no "MD",
// and misspellings such as QEVOMDContactKeyworlds are the host's own.
// text_content_key is where the plug-in stores a document's text.
// Descriptor 0, 1, 0, 0
extern const std::string acquisition_make_key;
extern const std::string acquisition_model_key;
extern const std::string album_key;
extern const std::string aperture_key;
extern const std::string apple_loop_descriptors_key;
extern const std::string apple_loops_key_filter_type_key;
extern const std::string apple_loops_loop_mode_key;
extern const std::string apple_loops_root_key_key;
extern const std::string audiences_key;
extern const std::string audio_encoding_application_key;
extern const std::string author_addresses_key;
extern const std::string authors_key;
extern const std::string city_key;
extern const std::string codecs_key;
extern const std::string color_space_key;
extern const std::string comment_key;
extern const std::string composer_key;
extern const std::string contact_keyworlds_key;
extern const std::string content_type_key;
extern const std::string content_type_tree_key;
extern const std::string contributors_key;
extern const std::string copyright_key;
extern const std::string country_key;
extern const std::string coverage_key;
extern const std::string creator_key;
extern const std::string delivery_type_key;
extern const std::string description_key;
extern const std::string display_name_key;
extern const std::string exif_version_key;
extern const std::string email_addresses_key;
extern const std::string encoding_applications_key;
extern const std::string exposure_program_key;
extern const std::string exposure_time_string_key;
extern const std::string extension_key;
extern const std::string fs_name_key;
extern const std::string finder_comment_key;
extern const std::string fonts_key;
extern const std::string headline_key;
extern const std::string identifier_key;
extern const std::string instant_message_addresses_key;
extern const std::string instructions_key;
extern const std::string key_signature_key;
extern const std::string keywords_key;
extern const std::string kind_key;
extern const std::string languages_key;
extern const std::string layer_names_key;
extern const std::string lyricist_key;
extern const std::string media_types_key;
extern const std::string metering_mode_key;
extern const std::string musical_genre_key;
extern const std::string musical_instrument_category_key;
extern const std::string musical_instrument_name_key;
extern const std::string named_location_key;
extern const std::string organizations_key;
extern const std::string participants_key;
extern const std::string phone_numbers_key;
extern const std::string profile_name_key;
extern const std::string projects_key;
extern const std::string publishers_key;
extern const std::string recipient_addresses_key;
extern const std::string recipients_key;
extern const std::string rights_key;
extern const std::string security_method_key;
extern const std::string time_signature_key;
extern const std::string title_key;
extern const std::string version_key;
extern const std::string where_froms_key;
extern const std::string state_or_province_key;
extern const std::string group_id_key;

// Descriptor 0, 1, 0, 1
extern const std::string owner_group_id_key;
extern const std::string owner_user_id_key;
extern const std::string parent_key;
extern const std::string path_key;
extern const std::string privilege_key;

// Descriptor 0, 1, 1, 0
extern const std::string search_file_name_key;

// Descriptor 1, 0, 0, 0
extern const std::string attribute_change_date_key;
extern const std::string audio_bit_rate_key;
extern const std::string audio_channel_count_key;
extern const std::string audio_sample_rate_key;
extern const std::string audio_track_number_key;
extern const std::string bits_per_sample_key;
extern const std::string content_creation_date_key;
extern const std::string content_modification_date_key;
extern const std::string date_added_key;
extern const std::string due_date_key;
extern const std::string exposure_mode_key;
extern const std::string exposure_time_seconds_key;
extern const std::string f_number_key;
extern const std::string fs_content_change_date_key;
extern const std::string fs_creation_date_key;
extern const std::string fs_label_key;
extern const std::string fs_node_count_key;
extern const std::string fs_size_key;
extern const std::string finder_open_date_key;
extern const std::string focal_length_key;
extern const std::string iso_speed_key;
extern const std::string last_used_date_key;
extern const std::string logical_size_key;
extern const std::string max_aperture_key;
extern const std::string number_of_pages_key;
extern const std::string orientation_key;
extern const std::string page_height_key;
extern const std::string page_width_key;
extern const std::string physical_size_key;
extern const std::string pixel_count_key;
extern const std::string pixel_height_key;
extern const std::string pixel_width_key;
extern const std::string recoding_date_key;
extern const std::string recording_year_key;
extern const std::string resolution_height_dpi_key;
extern const std::string resolution_width_dpi_key;
extern const std::string start_rating_key;
extern const std::string tempo_key;
extern const std::string total_bit_rate_key;
extern const std::string video_bit_rate_key;
extern const std::string white_balance_key;
extern const std::string finder_label_key;

// Descriptor 2, 0, 0, 0
extern const std::string duration_second_key;

// Descriptor 3, 0, 0, 0
extern const std::string fs_invisible_key;
extern const std::string fs_is_extension_hidden_key;
extern const std::string flash_on_off_key;
extern const std::string general_midi_sequence_key;
extern const std::string has_alpha_channel_key;
extern const std::string red_eye_on_off_key;
extern const std::string streamable_key;

// Descriptor 3, 0, 0, 1
extern const std::string is_dir_key;

// Descriptor 4, 0, 0, 0
extern const std::string text_content_key;
extern const std::string user_tags_key;

// Descriptor 4, 0, 0, 1
extern const std::string wildcard_key;

// Answer words.
extern const std::string yes_word;
extern const std::string no_word;

// Every attribute key above mapped to its descriptor, keys compared byte by
// byte (so case matters): exactly 129 entries. The records are read-only for
// the module's lifetime; the pointer type is the host's.
extern const std::map<std::string, QEVO::CONTENT_EXTRACT::_tag_meta_map_*> attribute_meta_map;

#endif
