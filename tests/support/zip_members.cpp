// libzip-backed archive writing and the members of minimal Office
// workbooks, without the test framework: the benchmarks build documents too.
#include <zip.h>

#include "zip_writer.h"

namespace tarnel::test {

// Returns an empty string on success and a message otherwise; write_zip compares the result with
// "".
std::string write_zip_file(const std::filesystem::path& path, const ZipMembers& members) {
  int error = 0;
  // ZIP_TRUNCATE drops what an existing file held, so the archive has only `members`.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return "cannot create " + path.string();
  for (const auto& [name, content] : members) {
    // The members outlive zip_close, so libzip reads them in place (a
    // buffer it was to free is dropped unfreed when it is empty).
    zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
    // Once added, the source belongs to the archive. When adding fails it is still ours, so it is
    // freed here, and zip_discard drops the archive without writing it.
    if (zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      zip_discard(zip);
      return "cannot add " + name;
    }
  }
  // The members are read and the file is written only now. A failed close leaves the archive open,
  // so it still has to be discarded.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return "cannot write " + path.string();
  }
  return {};
}

// `sheets` pairs a sheet's name with the row XML for its sheetData. Names, rows and shared strings
// go in without escaping, so callers must pass text that is valid XML as it stands.
ZipMembers xlsx_members(const std::vector<std::pair<std::string, std::string>>& sheets,
                        const std::vector<std::string>& shared) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  ZipMembers m;
  m.emplace_back(
      "_rels/.rels",
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"" +
          rns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  std::string wb = "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rns + "\"><sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Sheet parts are named in reverse so that only the relationships tie a
  // sheet to its part.
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string id = "rId" + std::to_string(i + 1);
    // With three sheets, the first has rId1 and sheet3.xml, the last rId3 and sheet1.xml.
    std::string part = "sheet" + std::to_string(sheets.size() - i) + ".xml";
    wb += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id +
          "\"/>";
    rels +=
        "<Relationship Id=\"" + id + "\" Type=\"" + rns + "/worksheet\" Target=\"worksheets/" + part + "\"/>";
    m.emplace_back("xl/worksheets/" + part, "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns +
                                                "\"><sheetData>" + sheets[i].second +
                                                "</sheetData></worksheet>");
  }
  // "rIdS" can't clash with the numbered ids of the sheets.
  rels += "<Relationship Id=\"rIdS\" Type=\"" + rns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  m.emplace_back("xl/workbook.xml", wb + "</sheets></workbook>");
  m.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + ns + "\">";
  // The position in `shared` is the index by which cells refer to a string; xml:space keeps spaces
  // at either end.
  for (const auto& s : shared) sst += "<si><t xml:space=\"preserve\">" + s + "</t></si>";
  m.emplace_back("xl/sharedStrings.xml", sst + "</sst>");
  return m;
}

// `tables` goes in as XML, unescaped, and may use the office, table and text prefixes declared
// here.
ZipMembers ods_members(const std::string& tables) {
  // OpenDocument expects "mimetype" as the first entry, and write_zip_file adds members in list
  // order, so it must stay in front.
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
          {"content.xml",
           "<?xml version=\"1.0\"?><office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>" +
               tables + "</office:spreadsheet></office:body></office:document-content>"}};
}

}  // namespace tarnel::test
