#ifndef OFFICE_DOC_XML_PLUGIN_OUTPUT_BUFFER_H
#define OFFICE_DOC_XML_PLUGIN_OUTPUT_BUFFER_H

#include <cstddef>
#include <string>

#include "base/apart_room.h"

/// Gives `buffer` (empty) room of apart_buffer_bytes, or of `fallback` bytes
/// when that is more. Only a hint: when that much address space cannot be
/// had (a host under an address-space limit), it takes `fallback` bytes, and
/// failing that none, and grows as it fills.
void reserve_apart(std::string& buffer, std::size_t fallback);

/// Most room output_buffer_for gives: beyond it the buffer grows as it fills.
constexpr std::size_t most_output_room = 256u << 20;

/// An empty string for what 7-Zip will print for a document of `file_size`
/// bytes: room apart (see reserve_apart) for 32 times the document's size,
/// within apart_buffer_bytes and most_output_room; where that much address
/// space cannot be had, a hint within 64 KiB and 4 MiB whatever the
/// document's size, so a large archive of images does not ask for hundreds
/// of megabytes.
std::string output_buffer_for(unsigned long long file_size);

#endif
