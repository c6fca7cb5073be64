// Definitions of the host's vocabulary. Order is part of the contract: every
// constant is defined before anything built from it, and attribute_meta_map
// comes last because its keys are the attribute constants themselves.

#include "plugin/host_constants.h"

#include "plugin/families.h"

#include <iterator>

namespace {

// C++ orders dynamic initialisation only within one translation unit. Across
// units GCC's init_priority does it: every object here gets a priority, and all
// of them are built before any object without one, so that objects of other
// units may use these constants while they are built. Destruction runs in
// reverse, so these go last at unload. Within this unit, equal priorities keep the definition order.
constexpr int load_first = 1000;

}  // namespace

// The extern declarations in the header give these const objects external linkage. A const object
// defined here without such a declaration would be visible to this unit alone, and another unit
// naming it would not link. The directory keeps its trailing slash because the paths below are
// joined by plain concatenation, which adds no separator.
[[gnu::init_priority(load_first)]] const std::string run_dir = "/var/run/";
// This and the socket name are bare file names with no leading slash, since run_dir already ends
// in one.
[[gnu::init_priority(load_first)]] const std::string daemon_pid_file = "qevocontentextractd.pid";
[[gnu::init_priority(load_first)]] const std::string daemon_socket_file = "qevocontentextractd.sock";
// With the values above this gives "/var/run/qevocontentextractd.pid". The text is copied once, at
// load, so run_dir and daemon_pid_file must already be built; with this line above either of them,
// the concatenation would read a string whose constructor has not run.
[[gnu::init_priority(load_first)]] const std::string daemon_pid_path = run_dir + daemon_pid_file;
[[gnu::init_priority(load_first)]] const std::string daemon_socket_path = run_dir + daemon_socket_file;

// Root of the next three paths, which copy its text while they are built. A new root here moves
// all three; plugin_dir and etc_dir are separate literals and stay where they are.
[[gnu::init_priority(load_first)]] const std::string install_dir = "/usr/qevo/qevoce/";
// Ends in a slash again, because defaults_conf_path appends to it in turn: a nested directory has
// to be defined after its parent and before its own children.
[[gnu::init_priority(load_first)]] const std::string install_conf_dir = install_dir + "conf/";
[[gnu::init_priority(load_first)]] const std::string install_scripts_dir = install_dir + "scripts/";
// Built in two steps: install_dir plus "conf/" gives "/usr/qevo/qevoce/conf/", and "defaults"
// completes it. It names a file, so unlike its neighbours it has no trailing slash and nothing
// should be appended to it as if it were a directory.
[[gnu::init_priority(load_first)]] const std::string defaults_conf_path = install_conf_dir + "defaults";
[[gnu::init_priority(load_first)]] const std::string plugin_dir = "/usr/lib/qevoce/";
[[gnu::init_priority(load_first)]] const std::string etc_dir = "/usr/qevo/etc/qevoce/";
// Depends on etc_dir, not install_dir, and becomes "/usr/qevo/etc/qevoce/extension/". A file name
// can be appended directly.
[[gnu::init_priority(load_first)]] const std::string extension_conf_dir = etc_dir + "extension/";

// These words are built from literals alone, so their order among themselves is free. They still
// carry the priority, because an object of another unit may read them in its own initialiser.
[[gnu::init_priority(load_first)]] const std::string plugin_word_type = "type";
[[gnu::init_priority(load_first)]] const std::string plugin_word_tool = "tool";
[[gnu::init_priority(load_first)]] const std::string plugin_word_lib = "lib";
[[gnu::init_priority(load_first)]] const std::string plugin_word_ext = "ext";
[[gnu::init_priority(load_first)]] const std::string plugin_word_preload = "preload";
[[gnu::init_priority(load_first)]] const std::string entry_point_name = "GetMeta";

// message_word_ext and message_word_type have the same text as plugin_word_ext and
// plugin_word_type. A comparison by content cannot tell the pairs apart, but a change to one
// leaves the other as it was.
[[gnu::init_priority(load_first)]] const std::string message_word_ext = "ext";
[[gnu::init_priority(load_first)]] const std::string message_word_action = "action";
[[gnu::init_priority(load_first)]] const std::string message_word_cfg = "cfg";
[[gnu::init_priority(load_first)]] const std::string message_word_path = "path";
[[gnu::init_priority(load_first)]] const std::string message_word_type = "type";
[[gnu::init_priority(load_first)]] const std::string message_word_type_need = "type_need";
[[gnu::init_priority(load_first)]] const std::string message_word_parse = "parse";
[[gnu::init_priority(load_first)]] const std::string message_word_success = "success";
[[gnu::init_priority(load_first)]] const std::string message_word_data = "data";

// Copied from the constant in families.h, so the path is written down once and this string follows
// any change made there. The source is a constexpr array, ready before any dynamic initialisation,
// so this line depends on no other object's construction.
[[gnu::init_priority(load_first)]] const std::string archive_tool_path = archive_tool_program;
[[gnu::init_priority(load_first)]] const std::string python_path = "/usr/bin/python";
[[gnu::init_priority(load_first)]] const std::string php_path = "/usr/bin/php";
[[gnu::init_priority(load_first)]] const std::string pdftotext_path = "/usr/bin/pdftotext";
// Unlike the entries above it, this is a directory and not a program; the trailing slash lets a
// file name follow directly.
[[gnu::init_priority(load_first)]] const std::string phpoffice_dir = "/usr/lib/php/phpoffice/";

// Attribute keys start here, in the same groups and order as the header and attribute_entries. A
// new key needs a declaration there, a definition here and a row in the array: the map is filled
// from the rows alone, so a key without a row is an ordinary string that no lookup in the map will
// find. The 69 keys of this first group have the record 0, 1, 0, 0.
[[gnu::init_priority(load_first)]] const std::string acquisition_make_key = "QEVOMDAcquisitionMake";
[[gnu::init_priority(load_first)]] const std::string acquisition_model_key = "QEVOMDAcquisitionModel";
[[gnu::init_priority(load_first)]] const std::string album_key = "QEVOMDAlbum";
[[gnu::init_priority(load_first)]] const std::string aperture_key = "QEVOMDAperture";
[[gnu::init_priority(load_first)]] const std::string apple_loop_descriptors_key = "QEVOMDAppleLoopDescriptors";
[[gnu::init_priority(load_first)]] const std::string apple_loops_key_filter_type_key = "QEVOMDAppleLoopsKeyFilterType";
[[gnu::init_priority(load_first)]] const std::string apple_loops_loop_mode_key = "QEVOMDAppleLoopsLoopMode";
// The doubled ending is intended: the first "key" belongs to the attribute's own text, which ends
// in "RootKey", and the second is the suffix that these variables share.
[[gnu::init_priority(load_first)]] const std::string apple_loops_root_key_key = "QEVOMDAppleLoopsRootKey";
[[gnu::init_priority(load_first)]] const std::string audiences_key = "QEVOMDAudiences";
[[gnu::init_priority(load_first)]] const std::string audio_encoding_application_key = "QEVOMDAudioEncodingApplication";
[[gnu::init_priority(load_first)]] const std::string author_addresses_key = "QEVOMDAuthorAddresses";
[[gnu::init_priority(load_first)]] const std::string authors_key = "QEVOMDAuthors";
[[gnu::init_priority(load_first)]] const std::string city_key = "QEVOMDCity";
[[gnu::init_priority(load_first)]] const std::string codecs_key = "QEVOMDCodecs";
[[gnu::init_priority(load_first)]] const std::string color_space_key = "QEVOMDColorSpace";
[[gnu::init_priority(load_first)]] const std::string comment_key = "QEVOMDComment";
[[gnu::init_priority(load_first)]] const std::string composer_key = "QEVOMDComposer";
[[gnu::init_priority(load_first)]] const std::string contact_keyworlds_key = "QEVOMDContactKeyworlds";
[[gnu::init_priority(load_first)]] const std::string content_type_key = "QEVOMDContentType";
[[gnu::init_priority(load_first)]] const std::string content_type_tree_key = "QEVOMDContentTypeTree";
[[gnu::init_priority(load_first)]] const std::string contributors_key = "QEVOMDContributors";
[[gnu::init_priority(load_first)]] const std::string copyright_key = "QEVOMDCopyright";
[[gnu::init_priority(load_first)]] const std::string country_key = "QEVOMDCountry";
[[gnu::init_priority(load_first)]] const std::string coverage_key = "QEVOMDCoverage";
[[gnu::init_priority(load_first)]] const std::string creator_key = "QEVOMDCreator";
[[gnu::init_priority(load_first)]] const std::string delivery_type_key = "QEVOMDDeliveryType";
[[gnu::init_priority(load_first)]] const std::string description_key = "QEVOMDDescription";
[[gnu::init_priority(load_first)]] const std::string display_name_key = "QEVOMDDisplayName";
[[gnu::init_priority(load_first)]] const std::string exif_version_key = "QEVOMDEXIFVersion";
[[gnu::init_priority(load_first)]] const std::string email_addresses_key = "QEVOMDEmailAddresses";
[[gnu::init_priority(load_first)]] const std::string encoding_applications_key = "QEVOMDEncodingApplications";
[[gnu::init_priority(load_first)]] const std::string exposure_program_key = "QEVOMDExposureProgram";
// The exposure time has two keys. This one has kind 0, while exposure_time_seconds_key further
// down has kind 1, so the two are not interchangeable when a record is looked up.
[[gnu::init_priority(load_first)]] const std::string exposure_time_string_key = "QEVOMDExposureTimeString";
[[gnu::init_priority(load_first)]] const std::string extension_key = "QEVOMDExtension";
[[gnu::init_priority(load_first)]] const std::string fs_name_key = "QEVOMDFSName";
[[gnu::init_priority(load_first)]] const std::string finder_comment_key = "QEVOMDFinderComment";
[[gnu::init_priority(load_first)]] const std::string fonts_key = "QEVOMDFonts";
[[gnu::init_priority(load_first)]] const std::string headline_key = "QEVOMDHeadline";
[[gnu::init_priority(load_first)]] const std::string identifier_key = "QEVOMDIdentifier";
[[gnu::init_priority(load_first)]] const std::string instant_message_addresses_key = "QEVOMDInstantMessageAddresses";
[[gnu::init_priority(load_first)]] const std::string instructions_key = "QEVOMDInstructions";
[[gnu::init_priority(load_first)]] const std::string key_signature_key = "QEVOMDKeySignature";
[[gnu::init_priority(load_first)]] const std::string keywords_key = "QEVOMDKeywords";
[[gnu::init_priority(load_first)]] const std::string kind_key = "QEVOMDKind";
[[gnu::init_priority(load_first)]] const std::string languages_key = "QEVOMDLanguages";
[[gnu::init_priority(load_first)]] const std::string layer_names_key = "QEVOMDLayerNames";
[[gnu::init_priority(load_first)]] const std::string lyricist_key = "QEVOMDLyricist";
[[gnu::init_priority(load_first)]] const std::string media_types_key = "QEVOMDMediaTypes";
[[gnu::init_priority(load_first)]] const std::string metering_mode_key = "QEVOMDMeteringMode";
[[gnu::init_priority(load_first)]] const std::string musical_genre_key = "QEVOMDMusicalGenre";
[[gnu::init_priority(load_first)]] const std::string musical_instrument_category_key =
    "QEVOMDMusicalInstrumentCategory";
[[gnu::init_priority(load_first)]] const std::string musical_instrument_name_key = "QEVOMDMusicalInstrumentName";
[[gnu::init_priority(load_first)]] const std::string named_location_key = "QEVOMDNamedLocation";
[[gnu::init_priority(load_first)]] const std::string organizations_key = "QEVOMDOrganizations";
[[gnu::init_priority(load_first)]] const std::string participants_key = "QEVOMDParticipants";
[[gnu::init_priority(load_first)]] const std::string phone_numbers_key = "QEVOMDPhoneNumbers";
[[gnu::init_priority(load_first)]] const std::string profile_name_key = "QEVOMDProfileName";
[[gnu::init_priority(load_first)]] const std::string projects_key = "QEVOMDProjects";
[[gnu::init_priority(load_first)]] const std::string publishers_key = "QEVOMDPublishers";
[[gnu::init_priority(load_first)]] const std::string recipient_addresses_key = "QEVOMDRecipientAddresses";
[[gnu::init_priority(load_first)]] const std::string recipients_key = "QEVOMDRecipients";
[[gnu::init_priority(load_first)]] const std::string rights_key = "QEVOMDRights";
[[gnu::init_priority(load_first)]] const std::string security_method_key = "QEVOMDSecurityMethod";
[[gnu::init_priority(load_first)]] const std::string time_signature_key = "QEVOMDTimeSignature";
[[gnu::init_priority(load_first)]] const std::string title_key = "QEVOMDTitle";
[[gnu::init_priority(load_first)]] const std::string version_key = "QEVOMDVersion";
[[gnu::init_priority(load_first)]] const std::string where_froms_key = "QEVOMDWhereFroms";
// Lookup compares the whole text, so asking the map for "QEVOMDStateOrProvince" finds nothing; the
// shorter prefix is part of the key.
[[gnu::init_priority(load_first)]] const std::string state_or_province_key = "QEVOStateOrProvince";
// The leading underscore is part of the key, as it is in finder_label_key and user_tags_key. It
// also affects order: '_' sorts after 'Q' in ASCII, so these three come last when the map is
// walked.
[[gnu::init_priority(load_first)]] const std::string group_id_key = "_QEVOMDGroupId";

// Five keys whose record is 0, 1, 0, 1: they differ from the group above only in the last flag.
[[gnu::init_priority(load_first)]] const std::string owner_group_id_key = "QEVOMDOwnerGroupID";
[[gnu::init_priority(load_first)]] const std::string owner_user_id_key = "QEVOMDOwnerUserID";
[[gnu::init_priority(load_first)]] const std::string parent_key = "QEVOMDParent";
[[gnu::init_priority(load_first)]] const std::string path_key = "QEVOMDPath";
[[gnu::init_priority(load_first)]] const std::string privilege_key = "QEVOMDPrivilege";

// The one key whose record sets flag2 (0, 1, 1, 0), which is why it forms a group of its own.
[[gnu::init_priority(load_first)]] const std::string search_file_name_key = "QEVOMDSearchFileName";

// First of the 42 keys with the record 1, 0, 0, 0. From here on flag1 is 0 in every record; it is
// 1 only in the records of kind 0.
[[gnu::init_priority(load_first)]] const std::string attribute_change_date_key = "QEVOMDAttributeChangeDate";
[[gnu::init_priority(load_first)]] const std::string audio_bit_rate_key = "QEVOMDAudioBitRate";
[[gnu::init_priority(load_first)]] const std::string audio_channel_count_key = "QEVOMDAudioChannelCount";
[[gnu::init_priority(load_first)]] const std::string audio_sample_rate_key = "QEVOMDAudioSampleRate";
[[gnu::init_priority(load_first)]] const std::string audio_track_number_key = "QEVOMDAudioTrackNumber";
[[gnu::init_priority(load_first)]] const std::string bits_per_sample_key = "QEVOMDBitsPerSample";
[[gnu::init_priority(load_first)]] const std::string content_creation_date_key = "QEVOMDContentCreationDate";
[[gnu::init_priority(load_first)]] const std::string content_modification_date_key = "QEVOMDContentModificationDate";
[[gnu::init_priority(load_first)]] const std::string date_added_key = "QEVOMDDateAdded";
[[gnu::init_priority(load_first)]] const std::string due_date_key = "QEVOMDDueDate";
[[gnu::init_priority(load_first)]] const std::string exposure_mode_key = "QEVOMDExposureMode";
[[gnu::init_priority(load_first)]] const std::string exposure_time_seconds_key = "QEVOMDExposureTimeSeconds";
[[gnu::init_priority(load_first)]] const std::string f_number_key = "QEVOMDFNumber";
[[gnu::init_priority(load_first)]] const std::string fs_content_change_date_key = "QEVOMDFSContentChangeDate";
[[gnu::init_priority(load_first)]] const std::string fs_creation_date_key = "QEVOMDFSCreationDate";
[[gnu::init_priority(load_first)]] const std::string fs_label_key = "QEVOMDFSLabel";
[[gnu::init_priority(load_first)]] const std::string fs_node_count_key = "QEVOMDFSNodeCount";
[[gnu::init_priority(load_first)]] const std::string fs_size_key = "QEVOMDFSSize";
[[gnu::init_priority(load_first)]] const std::string finder_open_date_key = "QEVOMDFinderOpenDate";
[[gnu::init_priority(load_first)]] const std::string focal_length_key = "QEVOMDFocalLength";
[[gnu::init_priority(load_first)]] const std::string iso_speed_key = "QEVOMDISOSpeed";
[[gnu::init_priority(load_first)]] const std::string last_used_date_key = "QEVOMDLastUsedDate";
[[gnu::init_priority(load_first)]] const std::string logical_size_key = "QEVOMDLogicalSize";
[[gnu::init_priority(load_first)]] const std::string max_aperture_key = "QEVOMDMaxAperture";
[[gnu::init_priority(load_first)]] const std::string number_of_pages_key = "QEVOMDNumberOfPages";
[[gnu::init_priority(load_first)]] const std::string orientation_key = "QEVOMDOrientation";
[[gnu::init_priority(load_first)]] const std::string page_height_key = "QEVOMDPageHeight";
[[gnu::init_priority(load_first)]] const std::string page_width_key = "QEVOMDPageWidth";
[[gnu::init_priority(load_first)]] const std::string physical_size_key = "QEVOMDPhysicalSize";
[[gnu::init_priority(load_first)]] const std::string pixel_count_key = "QEVOMDPixelCount";
[[gnu::init_priority(load_first)]] const std::string pixel_height_key = "QEVOMDPixelHeight";
[[gnu::init_priority(load_first)]] const std::string pixel_width_key = "QEVOMDPixelWidth";
// The text says "Recoding" while the next key says "Recording". Both must stay exactly so, because
// a corrected spelling would be a different key to the map.
[[gnu::init_priority(load_first)]] const std::string recoding_date_key = "QEVOMDRecodingDate";
[[gnu::init_priority(load_first)]] const std::string recording_year_key = "QEVOMDRecordingYear";
[[gnu::init_priority(load_first)]] const std::string resolution_height_dpi_key = "QEVOMDResolutionHeightDPI";
[[gnu::init_priority(load_first)]] const std::string resolution_width_dpi_key = "QEVOMDResolutionWidthDPI";
[[gnu::init_priority(load_first)]] const std::string start_rating_key = "QEVOMDStartRating";
[[gnu::init_priority(load_first)]] const std::string tempo_key = "QEVOMDTempo";
[[gnu::init_priority(load_first)]] const std::string total_bit_rate_key = "QEVOMDTotalBitRate";
[[gnu::init_priority(load_first)]] const std::string video_bit_rate_key = "QEVOMDVideoBitRate";
[[gnu::init_priority(load_first)]] const std::string white_balance_key = "QEVOMDWhiteBalance";
// A different attribute from fs_label_key, although both records are 1, 0, 0, 0. The underscore
// and the word "Finder" are what separate the two texts.
[[gnu::init_priority(load_first)]] const std::string finder_label_key = "_QEVOMDFinderLabel";

// The only key of kind 2.
[[gnu::init_priority(load_first)]] const std::string duration_second_key = "QEVOMDDurationSecond";

// The seven keys from here to streamable_key have kind 3 and no flag set.
[[gnu::init_priority(load_first)]] const std::string fs_invisible_key = "QEVOMDFSInvisible";
[[gnu::init_priority(load_first)]] const std::string fs_is_extension_hidden_key = "QEVOMDFSIsExtensionHidden";
[[gnu::init_priority(load_first)]] const std::string flash_on_off_key = "QEVOMDFlashOnOff";
[[gnu::init_priority(load_first)]] const std::string general_midi_sequence_key = "QEVOMDGeneralMIDISequence";
[[gnu::init_priority(load_first)]] const std::string has_alpha_channel_key = "QEVOMDHasAlphaChannel";
[[gnu::init_priority(load_first)]] const std::string red_eye_on_off_key = "QEVOMDRedEyeOnOff";
[[gnu::init_priority(load_first)]] const std::string streamable_key = "QEVOMDStreamable";

// Kind 3 like the group above, but with flag3 set, so it cannot share their record value.
[[gnu::init_priority(load_first)]] const std::string is_dir_key = "QEVOMDIsDir";

// This key and user_tags_key have the record 4, 0, 0, 0. Looking this one up in attribute_meta_map
// therefore gives a pointer to a record with kind 4 and three zero flags.
[[gnu::init_priority(load_first)]] const std::string text_content_key = "QEVOMDTextContent";
[[gnu::init_priority(load_first)]] const std::string user_tags_key = "_QEVOMDUserTags";

// To the map this is a key like any other: it is matched as a whole text and stands for no other
// key. Its record is 4, 0, 0, 1.
[[gnu::init_priority(load_first)]] const std::string wildcard_key = "QEVOMDWildcard";

// The two answer words are not attribute keys, so they have no row in attribute_entries and do not
// count towards its 129.
[[gnu::init_priority(load_first)]] const std::string yes_word = "y";
[[gnu::init_priority(load_first)]] const std::string no_word = "n";

namespace {

using QEVO::CONTENT_EXTRACT::_tag_meta_map_;

// One row of the table that fills attribute_meta_map: which key, and the record its map entry will
// point to. It is a plain aggregate, so a row such as {&path_key, {0, 1, 0, 1}} sets kind 0, flag1
// 1, flag2 0 and flag3 1 by position; reordering the fields of either struct would change what the
// rows mean without changing the rows.
struct AttributeEntry {
  // A pointer and not a string, so that the array is made of addresses and integers only and can
  // be initialised statically, before any constructor runs. The string behind it may be read only
  // once the key has been built, which the definition order ensures for build_attribute_meta_map.
  const std::string* key;
  // Held by value, because the map stores the address of this very member. The row must therefore
  // outlive the map, as an element of a static array does.
  _tag_meta_map_ record;
};

// One record per key, in static storage so that nothing is allocated for them
// and they go with the module at unload. Being const, the array sits in memory
// that is read-only once the module is relocated: a write through the map's
// pointers faults instead of quietly changing the host's table.
const AttributeEntry attribute_entries[] = {
    {&acquisition_make_key, {0, 1, 0, 0}},
    {&acquisition_model_key, {0, 1, 0, 0}},
    {&album_key, {0, 1, 0, 0}},
    {&aperture_key, {0, 1, 0, 0}},
    {&apple_loop_descriptors_key, {0, 1, 0, 0}},
    {&apple_loops_key_filter_type_key, {0, 1, 0, 0}},
    {&apple_loops_loop_mode_key, {0, 1, 0, 0}},
    {&apple_loops_root_key_key, {0, 1, 0, 0}},
    {&audiences_key, {0, 1, 0, 0}},
    {&audio_encoding_application_key, {0, 1, 0, 0}},
    {&author_addresses_key, {0, 1, 0, 0}},
    {&authors_key, {0, 1, 0, 0}},
    {&city_key, {0, 1, 0, 0}},
    {&codecs_key, {0, 1, 0, 0}},
    {&color_space_key, {0, 1, 0, 0}},
    {&comment_key, {0, 1, 0, 0}},
    {&composer_key, {0, 1, 0, 0}},
    {&contact_keyworlds_key, {0, 1, 0, 0}},
    {&content_type_key, {0, 1, 0, 0}},
    {&content_type_tree_key, {0, 1, 0, 0}},
    {&contributors_key, {0, 1, 0, 0}},
    {&copyright_key, {0, 1, 0, 0}},
    {&country_key, {0, 1, 0, 0}},
    {&coverage_key, {0, 1, 0, 0}},
    {&creator_key, {0, 1, 0, 0}},
    {&delivery_type_key, {0, 1, 0, 0}},
    {&description_key, {0, 1, 0, 0}},
    {&display_name_key, {0, 1, 0, 0}},
    {&exif_version_key, {0, 1, 0, 0}},
    {&email_addresses_key, {0, 1, 0, 0}},
    {&encoding_applications_key, {0, 1, 0, 0}},
    {&exposure_program_key, {0, 1, 0, 0}},
    {&exposure_time_string_key, {0, 1, 0, 0}},
    {&extension_key, {0, 1, 0, 0}},
    {&fs_name_key, {0, 1, 0, 0}},
    {&finder_comment_key, {0, 1, 0, 0}},
    {&fonts_key, {0, 1, 0, 0}},
    {&headline_key, {0, 1, 0, 0}},
    {&identifier_key, {0, 1, 0, 0}},
    {&instant_message_addresses_key, {0, 1, 0, 0}},
    {&instructions_key, {0, 1, 0, 0}},
    {&key_signature_key, {0, 1, 0, 0}},
    {&keywords_key, {0, 1, 0, 0}},
    {&kind_key, {0, 1, 0, 0}},
    {&languages_key, {0, 1, 0, 0}},
    {&layer_names_key, {0, 1, 0, 0}},
    {&lyricist_key, {0, 1, 0, 0}},
    {&media_types_key, {0, 1, 0, 0}},
    {&metering_mode_key, {0, 1, 0, 0}},
    {&musical_genre_key, {0, 1, 0, 0}},
    {&musical_instrument_category_key, {0, 1, 0, 0}},
    {&musical_instrument_name_key, {0, 1, 0, 0}},
    {&named_location_key, {0, 1, 0, 0}},
    {&organizations_key, {0, 1, 0, 0}},
    {&participants_key, {0, 1, 0, 0}},
    {&phone_numbers_key, {0, 1, 0, 0}},
    {&profile_name_key, {0, 1, 0, 0}},
    {&projects_key, {0, 1, 0, 0}},
    {&publishers_key, {0, 1, 0, 0}},
    {&recipient_addresses_key, {0, 1, 0, 0}},
    {&recipients_key, {0, 1, 0, 0}},
    {&rights_key, {0, 1, 0, 0}},
    {&security_method_key, {0, 1, 0, 0}},
    {&time_signature_key, {0, 1, 0, 0}},
    {&title_key, {0, 1, 0, 0}},
    {&version_key, {0, 1, 0, 0}},
    {&where_froms_key, {0, 1, 0, 0}},
    {&state_or_province_key, {0, 1, 0, 0}},
    {&group_id_key, {0, 1, 0, 0}},
    {&owner_group_id_key, {0, 1, 0, 1}},
    {&owner_user_id_key, {0, 1, 0, 1}},
    {&parent_key, {0, 1, 0, 1}},
    {&path_key, {0, 1, 0, 1}},
    {&privilege_key, {0, 1, 0, 1}},
    {&search_file_name_key, {0, 1, 1, 0}},
    {&attribute_change_date_key, {1, 0, 0, 0}},
    {&audio_bit_rate_key, {1, 0, 0, 0}},
    {&audio_channel_count_key, {1, 0, 0, 0}},
    {&audio_sample_rate_key, {1, 0, 0, 0}},
    {&audio_track_number_key, {1, 0, 0, 0}},
    {&bits_per_sample_key, {1, 0, 0, 0}},
    {&content_creation_date_key, {1, 0, 0, 0}},
    {&content_modification_date_key, {1, 0, 0, 0}},
    {&date_added_key, {1, 0, 0, 0}},
    {&due_date_key, {1, 0, 0, 0}},
    {&exposure_mode_key, {1, 0, 0, 0}},
    {&exposure_time_seconds_key, {1, 0, 0, 0}},
    {&f_number_key, {1, 0, 0, 0}},
    {&fs_content_change_date_key, {1, 0, 0, 0}},
    {&fs_creation_date_key, {1, 0, 0, 0}},
    {&fs_label_key, {1, 0, 0, 0}},
    {&fs_node_count_key, {1, 0, 0, 0}},
    {&fs_size_key, {1, 0, 0, 0}},
    {&finder_open_date_key, {1, 0, 0, 0}},
    {&focal_length_key, {1, 0, 0, 0}},
    {&iso_speed_key, {1, 0, 0, 0}},
    {&last_used_date_key, {1, 0, 0, 0}},
    {&logical_size_key, {1, 0, 0, 0}},
    {&max_aperture_key, {1, 0, 0, 0}},
    {&number_of_pages_key, {1, 0, 0, 0}},
    {&orientation_key, {1, 0, 0, 0}},
    {&page_height_key, {1, 0, 0, 0}},
    {&page_width_key, {1, 0, 0, 0}},
    {&physical_size_key, {1, 0, 0, 0}},
    {&pixel_count_key, {1, 0, 0, 0}},
    {&pixel_height_key, {1, 0, 0, 0}},
    {&pixel_width_key, {1, 0, 0, 0}},
    {&recoding_date_key, {1, 0, 0, 0}},
    {&recording_year_key, {1, 0, 0, 0}},
    {&resolution_height_dpi_key, {1, 0, 0, 0}},
    {&resolution_width_dpi_key, {1, 0, 0, 0}},
    {&start_rating_key, {1, 0, 0, 0}},
    {&tempo_key, {1, 0, 0, 0}},
    {&total_bit_rate_key, {1, 0, 0, 0}},
    {&video_bit_rate_key, {1, 0, 0, 0}},
    {&white_balance_key, {1, 0, 0, 0}},
    {&finder_label_key, {1, 0, 0, 0}},
    {&duration_second_key, {2, 0, 0, 0}},
    {&fs_invisible_key, {3, 0, 0, 0}},
    {&fs_is_extension_hidden_key, {3, 0, 0, 0}},
    {&flash_on_off_key, {3, 0, 0, 0}},
    {&general_midi_sequence_key, {3, 0, 0, 0}},
    {&has_alpha_channel_key, {3, 0, 0, 0}},
    {&red_eye_on_off_key, {3, 0, 0, 0}},
    {&streamable_key, {3, 0, 0, 0}},
    {&is_dir_key, {3, 0, 0, 1}},
    {&text_content_key, {4, 0, 0, 0}},
    {&user_tags_key, {4, 0, 0, 0}},
    {&wildcard_key, {4, 0, 0, 1}},
};
// The groups add up as 69 + 5 + 1 + 42 + 1 + 7 + 1 + 2 + 1 = 129. The check counts rows at compile
// time and does not compare the key texts. Adding or removing an attribute means changing this
// number and the one in the header's comment on attribute_meta_map.
static_assert(std::size(attribute_entries) == 129, "one record for every attribute key");

// Makes one pass over the rows, copying each key's text into the map and storing the address of
// the row's record beside it. It reads the key strings through their pointers, so it may run only
// after all of them are built; its one caller is the initialiser below. The map owns its copies of
// the keys but not the records, so nobody may delete what it points to. If two keys had the same
// text, emplace would keep the first row's record and ignore the second.
std::map<std::string, _tag_meta_map_*> build_attribute_meta_map() {
  std::map<std::string, _tag_meta_map_*> map;
  // The reference is essential: the loop stores the address of entry.record. With a copy of each
  // row, every pointer in the map would refer to a loop variable that is gone after its iteration.
  for (const AttributeEntry& entry : attribute_entries) {
    // The host's map type points to mutable records; ours are never written.
    map.emplace(*entry.key, const_cast<_tag_meta_map_*>(&entry.record));
  }
  // Returning by value leaves the stored pointers valid, because they lead to the static array and
  // not into this local map.
  return map;
}

}  // namespace

// Defined after every key, since its initialiser reads them all; at unload it is therefore
// destroyed before them. Because the map is const, operator[] does not compile on it: use find, or
// at, which throws std::out_of_range for an unknown key. Iteration follows byte order and not the
// order of the rows: first the keys beginning "QEVOMD", then "QEVOStateOrProvince" because 'S'
// follows 'M', and last the three that begin with an underscore.
[[gnu::init_priority(load_first)]] const std::map<std::string, _tag_meta_map_*> attribute_meta_map =
    build_attribute_meta_map();
