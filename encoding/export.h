#ifndef OFFICE_DOC_XML_EXPORT_H
#define OFFICE_DOC_XML_EXPORT_H

// Marks the few symbols that office_doc_xml.so exports; everything else is
// compiled with hidden visibility. plugin/exports.map is the second fence.
#define PLUGIN_EXPORT __attribute__((visibility("default")))

#endif
