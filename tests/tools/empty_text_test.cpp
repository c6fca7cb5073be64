// office-text on documents whose successful call gives no text: encrypted
// documents are failures, another family's content under a name is a
// warning (a failure with --strict), and a document without words stays a
// success.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace {

const std::string corpus_dir = CORPUS_DIR;

// The text goes into the XML as it stands, so it must not contain markup characters such as '<' or
// '&'.
std::string docx(const std::string& text) {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
         "<w:t>" +
         text + "</w:t></w:r></w:p></w:body></w:document>";
}

// The encryption-data element sits inside the entry for content.xml, so the package stays an
// ordinary zip while that one member is declared encrypted.
const char odf_manifest_encrypted[] =
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\" manifest:size=\"900\">"
    "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"AAAA\">"
    "<manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" manifest:initialisation-vector=\"AAAA\"/>"
    "<manifest:key-derivation manifest:key-derivation-name=\"PBKDF2\" manifest:iteration-count=\"1024\" "
    "manifest:salt=\"AAAA\"/></manifest:encryption-data></manifest:file-entry></manifest:manifest>";

// The documents of the corpus that MANIFEST.tsv describes as encrypted.
std::vector<std::string> encrypted_corpus_documents() {
  // If the manifest cannot be opened, the first getline fails and the list is empty, which the
  // caller reports as a failure.
  std::ifstream manifest(corpus_dir + "/MANIFEST.tsv");
  std::vector<std::string> files;
  std::string line;
  while (std::getline(manifest, line)) {
    // The file name is the first tab-separated column. Without a tab, find gives npos and the
    // whole line is taken.
    const std::string file = line.substr(0, line.find('\t'));
    // The word counts only at the start of a column or after "; ", so a phrase such as "not
    // encrypted" does not select a document.
    if (line.find("\tencrypted") != std::string::npos || line.find("; encrypted") != std::string::npos) {
      files.push_back(corpus_dir + "/" + file);
    }
  }
  return files;
}

}  // namespace

TEST(OfficeTextEmptyText, EncryptedCorpusDocumentsFailByNameAndOnStandardInput) {
  struct stat st;
  if (stat(corpus_dir.c_str(), &st) != 0) GTEST_SKIP() << "no corpus at " << corpus_dir;
  const std::vector<std::string> files = encrypted_corpus_documents();
  // Without this check an empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(files.empty()) << "MANIFEST.tsv names no encrypted document";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const RunResult named = run_office_text({file});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.err, "office-text: " + file + ": encrypted (password-protected)\n");
    // The same bytes come without a file name here, so encryption has to be recognised from the
    // content alone, and the message names the document "-".
    const RunResult piped = run_office_text({"-"}, read_file(file));
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "office-text: -: encrypted (password-protected)\n");
  }
}

TEST(OfficeTextEmptyText, ContentOfAnotherFamilyWarnsAndFailsWithStrict) {
  ScratchDir dir;
  const std::string docx_content = dir.path() + "/made.docx";
  make_zip(docx_content, {{"word/document.xml", docx("Words")}, {"[Content_Types].xml", "<Types/>"}});
  make_zip(dir.path() + "/made.odt",
           {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<office:document-content/>"}});
  // The slide has no text, so this container serves twice: as a mismatch under the name
  // renamed.odp, and as a wordless document under empty.pptx.
  make_zip(dir.path() + "/made.pptx", {{"ppt/presentation.xml", "<p:presentation xmlns:p=\"p\"/>"},
                                       {"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\"/>"}});
  // An OpenDocument file whose content.xml is encrypted: 7-Zip prints its
  // bytes, which hold no text.
  make_zip(dir.path() + "/locked.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                        {"content.xml", std::string("\x93\x11\xfe\x02 \x7f\x80\x01", 9)},
                                        {"META-INF/manifest.xml", odf_manifest_encrypted}});
  struct Case {
    std::string from, to;
    std::string warning;  // empty: a document without words, nothing to say
  };
  // The last row is the counterpart of the others: it is just as empty, but name and content
  // agree, so it must stay silent and succeed even with --strict.
  const Case cases[] = {
      {"made.docx", "renamed.xlsx",
       "no text: the content is a word-processing document, the name says spreadsheet; try --ext docx"},
      {"made.odt", "renamed.docx",
       "no text: the content is an OpenDocument file, the name says word-processing document; try --ext odt"},
      {"made.pptx", "renamed.odp",
       "no text: the content is a presentation, the name says OpenDocument file; try --ext pptx"},
      {"made.pptx", "empty.pptx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // A hard link gives the container a second name without copying it. Both names are in one
    // folder, so they are on one file system, as link() requires.
    ASSERT_EQ(link((dir.path() + "/" + c.from).c_str(), (dir.path() + "/" + c.to).c_str()), 0);
    // Running inside the scratch folder lets the document be named without a path, so the expected
    // message can be written out in full.
    const RunResult plain = run_office_text({c.to}, {}, dir.path());
    EXPECT_EQ(plain.status, 0);
    // A document without text still prints its closing newline.
    EXPECT_EQ(plain.out, "\n");
    EXPECT_EQ(plain.err, c.warning.empty() ? "" : "office-text: " + c.to + ": " + c.warning + "\n");
    const RunResult verbose = run_office_text({"-v", c.to}, {}, dir.path());
    // The document counts as a success and also as one without text, whether or not there was a
    // warning.
    EXPECT_NE(verbose.err.find("1 document, none failed; 1 gave no text\n"), std::string::npos) << verbose.err;
    const RunResult strict = run_office_text({"--strict", c.to}, {}, dir.path());
    // --strict changes only the exit status: the warning must be the same as in the plain run.
    EXPECT_EQ(strict.status, c.warning.empty() ? 0 : 1);
    EXPECT_EQ(strict.err, plain.err);
  }
  // Unlike a mismatched name, encryption is a failure without --strict: the record has result 0
  // and the status is 1. The reason appears both in the JSON line and on standard error.
  const RunResult locked = run_office_text({"--json", "locked.odt"}, {}, dir.path());
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(split_lines(locked.out).front(),
            "{\"path\":\"locked.odt\",\"result\":0,\"reason\":\"encrypted (password-protected)\"}");
  EXPECT_EQ(locked.err, "office-text: locked.odt: encrypted (password-protected)\n");
}

TEST(OfficeTextEmptyText, RenamedCorpusDocumentsWarn) {
  struct stat st;
  if (stat(corpus_dir.c_str(), &st) != 0) GTEST_SKIP() << "no corpus at " << corpus_dir;
  ScratchDir dir;
  // Links under another family's name: the corpus file itself is read.
  const std::pair<const char*, const char*> renamed[] = {
      {"wordprocessing/pandoc-headers.docx", "as-spreadsheet.xlsx"},
      {"spreadsheet/oletools-dde-test.xlsx", "as-presentation.pptx"},
      {"opendocument/libreoffice-common-CV.ott", "as-word.docx"},
  };
  for (const auto& [file, name] : renamed) {
    SCOPED_TRACE(name);
    // symlink() succeeds even when its target is missing, so an absent document is reported here
    // by name, and the loop goes on with the others.
    if (stat((corpus_dir + "/" + file).c_str(), &st) != 0) {
      ADD_FAILURE() << "not in the corpus: " << file;
      continue;
    }
    // A symbolic link also works when the corpus is on another file system. Its target is resolved
    // from the link's own folder, so corpus_dir has to be an absolute path.
    ASSERT_EQ(symlink((corpus_dir + "/" + file).c_str(), (dir.path() + "/" + name).c_str()), 0);
    const RunResult plain = run_office_text({name}, {}, dir.path());
    EXPECT_EQ(plain.status, 0);
    // Only the beginning is compared, up to where the family is named; the full wording is checked
    // on the small documents made above.
    EXPECT_EQ(plain.err.rfind(std::string("office-text: ") + name + ": no text: the content is ", 0), 0u) << plain.err;
    EXPECT_EQ(run_office_text({"--strict", name}, {}, dir.path()).status, 1);
  }
}
