// The rows of the scrub tables: a text and what scrubbing leaves of it. The
// scrub tests put each through the scrubber; the report tests put each
// through a real problem and crash report, as a log line or as the message.
#pragma once

#include <string>
#include <vector>

namespace tarnel::app::test_rows {

struct ScrubRow {
  std::string input;
  std::string expected;
};

// A relative path goes whole, its first folder too (a client's name, as
// often as not); a source location of this program stays, since it names
// code, not the user's files.
inline const std::vector<ScrubRow>& relative_path_rows() {
  static const std::vector<ScrubRow> rows = {
      {"renamed to Clients/Mary_Jones/2024-03-05_Invoice.pdf", "renamed to [path] "},
      {"moved into Smith/Purchase_Agreement/2024 as planned", "moved into [path] "},
      {"./x/y", "[path] "},
      {"../Smith/y", "[path] "},
      {"copy Clients/Mary_Jones/a.pdf to Archive/2024/a.pdf", "copy [path] [path] "},
      {"open failed: Clients/Mary Jones/a.pdf: denied", "open failed: [path] denied"},
      {"renamed to Clients/Mary Jones/2024 Invoice.pdf", "renamed to [path] "},
      {"copy Clients/a.pdf to Archive/2024/a.pdf", "copy Clients/[file] to [path] "},
      {R"(saved "Clients/Smith/a.pdf" ok)", R"(saved "[path]  ok)"},
      {"dest=Clients/Smith/a.pdf", "dest=[path] "},
      {"(Clients/Smith/a.pdf)", "([path] "},
      {"verschoben nach Kunden/Müller/Vertrag.pdf", "verschoben nach [path] "},
      {"移動: 顧客/山田/請求書.pdf", "移動: [path] "},
      {"Clients/Smith/a.pdf\nnext", "Clients/Smith/[file]\nnext"},
      // One slash, or digits only: words and dates, not paths.
      {"and/or", "and/or"},
      {"Clients/Smith", "Clients/Smith"},
      {"invoice dated 05/03/2024 saved", "invoice dated 05/03/2024 saved"},
      {"thresholds 0.75/0.45", "thresholds 0.75/0.45"},
      // Source locations, and what only looks like one.
      {"src/app/desktop_app.cpp:42", "src/app/desktop_app.cpp:42"},
      {"panic at tests/app/report/crash_test.cpp:120 in job 3",
       "panic at tests/app/report/crash_test.cpp:120 in job 3"},
      {"src/common/result.h:7: bad access", "src/common/result.h:7: bad access"},
      {"src/app/desktop_app.cpp", "[path] "},
      {"src/Mary_Jones/Contract.pdf:3", "[path] "},
      {"Clients/src/app/a.cpp:42", "[path] "},
  };
  return rows;
}

// Values that open an account or a service, replaced by their form: a row
// per form.
inline const std::vector<ScrubRow>& secret_rows() {
  static const std::vector<ScrubRow> rows = {
      {"paid to DE89 3704 0044 0532 0130 00 EUR", "paid to [iban] EUR"},
      {"iban DE89370400440532013000.", "iban [iban]."},
      {"GB82 WEST 1234 5698 7654 32", "[iban]"},
      {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.abc", "Authorization: [secret]"},
      {"header authorization=Basic dXNlcjpwYXNzd29yZA==", "header authorization=[secret]"},
      {"sent with bearer abcdefghijklmnop123", "sent with bearer [secret]"},
      {"key sk-proj-AbCdEf0123456789XyZ_-q used", "key [secret] used"},
      {"token ghp_0123456789abcdefghijABCDEFGHIJ012345 ok", "token [secret] ok"},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnop", "[secret]"},
      {"aws AKIAIOSFODNN7EXAMPLE here", "aws [secret] here"},
      {"g AIzaSyA-0123456789abcdefghijklmnopqrstu", "g [secret]"},
      {"slack xoxb-123456789012-abcdefABCDEF", "slack [secret]"},
      {"login password=hunter2&user=x", "login password=[secret]&user=x"},
      {R"(config {"api_key": "abc123def"})", R"(config {"api_key": "[secret]"})"},
      {"PASSWD: s3cr3t! next", "PASSWD: [secret] next"},
      {"card 4111 1111 1111 1111 declined", "card [card] declined"},
      {"card 5500-0000-0000-0004", "card [card]"},
      {"card 4111111111111111", "card [card]"},
      {"amex 378282246310005, visa 4222222222222", "amex [card], visa [card]"},
      {"jcb 3530111333300000 mc 2221000000000009", "jcb [card] mc [card]"},
      {"NO9386011117947 and BE68 5390 0754 7034", "[iban] and [iban]"},
      {"FR14 2004 1010 0505 0001 3M02 606", "[iban]"},
      // A bare JSON Web Token.
      {"got "
       "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_"
       "XgL0n3I9PlFUP0THsR8U back",
       "got [secret] back"},
      {"unsigned eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0. here", "unsigned [secret] here"},
      // Private keys, a whole block, one cut short, and a body line alone.
      {"key -----BEGIN RSA PRIVATE "
       "KEY-----\nMIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun\n"
       "-----END RSA PRIVATE KEY----- loaded",
       "key [secret] loaded"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n"
       "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
       "-----END OPENSSH PRIVATE KEY-----",
       "[secret]"},
      {"read -----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC", "read [secret]"},
      {"MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun", "[secret]"},
      {"  b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW", "[secret]"},
      {"first\nQyNTUxOQAAACBvR3R2ZXN0a2V5MTIzNDU2Nzg5MGFiY2RlZg==\nlast", "first\n[secret]\nlast"},
      // Cookies.
      {"Cookie: session=9f8e7d6c5b4a; theme=dark", "Cookie: [secret]"},
      {"Set-Cookie: sid=abc123; Path=/; HttpOnly", "Set-Cookie: [secret]"},
      // Names with the secret's word inside them, and tokens.
      {"env DB_PASSWORD=hunter2 PGPASSWORD=Secr3t", "env DB_PASSWORD=[secret] PGPASSWORD=[secret]"},
      {"GITHUB_TOKEN=abcdef123456 set", "GITHUB_TOKEN=[secret] set"},
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "aws_secret_access_key = [secret]"},
      {"token=abc123 jwt=xyz789 id_token=qwe456", "token=[secret] jwt=[secret] id_token=[secret]"},
      {"id_token=eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.", "id_token=[secret]"},
      {"DB_PASSWORD=hunter", "DB_PASSWORD=[secret]"},
      {R"(config {"client_secret": "plain"})", R"(config {"client_secret": "[secret]"})"},
      {"opened portal.example.com/login?user=7&token=Zm9vYmFyMTIz in the browser",
       "opened portal.example.com/login?user=7&token=[secret] in the browser"},
      {"X-Amz-Security-Token=IQoJb3JpZ2luX2VjE", "X-Amz-Security-Token=[secret]"},
      // Access keys of more services, and an AWS secret key after its id.
      {"stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc ok", "stripe [secret] ok"},
      {"gitlab glpat-Ab12Cd34Ef56Gh78Ij90 ok", "gitlab [secret] ok"},
      {"AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEY12", "[secret] [secret]"},
      {"AKIAIOSFODNN7EXAMPLE:wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "[secret]:[secret]"},
      {"Basic dXNlcjpwYXNzd29yZA==", "Basic [secret]"},
  };
  return rows;
}

// Invoice, document and policy numbers fill much of the log: what only has
// a secret's shape stays as it is.
inline const std::vector<ScrubRow>& ordinary_rows() {
  static const std::vector<ScrubRow> rows = [] {
    std::vector<ScrubRow> out;
    for (const char* text : {
             "Rechnung Nr. RE2024000123 vom 05.03.2024",
             "VAT DE123456789, FR12345678901, NL123456789B01, ATU12345678",
             "policy PV2024000123456 and AB12345678901234",
             "code DE12 ok",
             // 13 to 19 digits: a card's check digit, but no card's leading digits
             // or length.
             "took 1734350000001 ms",
             "took 1709654400006 ms",
             "order 9123456789012348",
             "order 412345678901234561",
             "order 55123456789012341",
             "size 8123456789012345673",
             // The words after "basic", "bearer" or a secret's name in a sentence.
             "Basic settings were saved",
             "basic information.",
             "the secret: in the heading",
             "Password: changed.",
             "token: expired",
             "the cookie: in the jar",
             "enter the password again",
             "max_tokens=4096, the secretary=Jane",
             "Donaudampfschifffahrtsgesellschaft",
         }) {
      out.push_back({text, text});
    }
    // Two letters and 10 to 14 digits, as invoice numbers run: none is an
    // IBAN, though the mod-97 sum of some comes out right.
    for (int digits = 10; digits <= 14; ++digits) {
      for (int i = 1; i <= 20; ++i) {
        const std::string number = std::to_string(i);
        const std::string text = "Rechnung RE2024" + std::string(digits - 4 - number.size(), '0') + number;
        out.push_back({text, text});
      }
    }
    return out;
  }();
  return rows;
}

// All of the above, in that order.
inline std::vector<ScrubRow> all_rows() {
  std::vector<ScrubRow> out = relative_path_rows();
  out.insert(out.end(), secret_rows().begin(), secret_rows().end());
  out.insert(out.end(), ordinary_rows().begin(), ordinary_rows().end());
  return out;
}

}  // namespace tarnel::app::test_rows
