#ifndef OFFICE_DOC_XML_BASE_EXPORT_H
#define OFFICE_DOC_XML_BASE_EXPORT_H

// Marks the few symbols that office_doc_xml.so exports: GetMeta, the encoder
// functions of encoding/utf8.h and the byte tables of encoding/byte_tables.h,
// which other code in the host process looks up. Everything else is compiled
// with hidden visibility; plugin/exports.map is the second fence.
#define PLUGIN_EXPORT __attribute__((visibility("default")))

#endif
