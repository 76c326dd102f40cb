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
      {"copy Clients/a.pdf to Archive/2024/a.pdf", "copy [path] [path] "},
      {"filed as Smith/Vertrag.pdf.", "filed as [path] ."},
      {R"(saved "Clients/Smith/a.pdf" ok)", R"(saved "[path]  ok)"},
      {"dest=Clients/Smith/a.pdf", "dest=[path] "},
      {"(Clients/Smith/a.pdf)", "([path] "},
      {"verschoben nach Kunden/Müller/Vertrag.pdf", "verschoben nach [path] "},
      {"移動: 顧客/山田/請求書.pdf", "移動: [path] "},
      // A line feed ends a path; the next line is no part of it.
      {"Clients/Smith/a.pdf\nnext", "[path] \nnext"},
      {"could not open /home/ann/Clients/Mary/Vertrag.pdf\nwhile filing",
       "could not open [path] \nwhile filing"},
      {"read Clients/Mary Jones/a.pdf\r\nthen", "read [path] \r\nthen"},
      // One slash, or digits only: words and dates, not paths.
      {"and/or", "and/or"},
      {"Clients/Smith", "Clients/Smith"},
      {"invoice dated 05/03/2024 saved", "invoice dated 05/03/2024 saved"},
      {"thresholds 0.75/0.45", "thresholds 0.75/0.45"},
      // Slash-words of a sentence, two or more on a line.
      {"image/jpeg and image/png", "image/jpeg and image/png"},
      {"read/write access to input/output failed", "read/write access to input/output failed"},
      {"speed in km/h and n/a", "speed in km/h and n/a"},
      {"OCR languages deu/eng in use since 05/03/2024", "OCR languages deu/eng in use since 05/03/2024"},
      {"image/png: retry 2/3", "image/png: retry 2/3"},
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

// Paths whose folders hold blanks and that end in no file name: relative
// ones from two slashes on, when each folder with blanks begins and ends
// with a word a name is written with (a capital, a digit, a script without
// case), and absolute ones whatever their folders' words. Two slash-words
// of a sentence with lower-case words between stay.
inline const std::vector<ScrubRow>& folder_path_rows() {
  static const std::vector<ScrubRow> rows = {
      {"Clients/Mary Jones/2024 as planned", "[path] "},
      {"moved to Clients/Mary Jones/2024", "moved to [path] "},
      {"in Kunden/Müller GmbH/Rechnungen", "in [path] "},
      {"in Kunden/Müller und Söhne/Rechnungen", "in [path] "},
      {"Kunden/BMW AG/Rechnungen", "[path] "},
      {"Clients/Mary Jones/2024/März", "[path] "},
      {"Clients/Mary Jones/", "[path] "},
      {"顧客/山田 太郎/2024", "[path] "},
      {R"(moved "Clients/Mary Jones/2024" ok)", R"(moved "[path]  ok)"},
      {"moved (Clients/Mary Jones/2024) ok", "moved ([path] "},
      {"/home/ann/Clients/Mary Jones/2024 as planned", "[path] "},
      {"/Users/Ann Lee/Documents/Taxes", "[path] "},
      {"/My Files/Clients", "[path] "},
      {"~/Mary Jones/2024", "~[path] "},
      {"~/bills and receipts/2024", "~[path] "},
      // An apostrophe inside a name, a name's particles, five words, and
      // backslashes.
      {"/home/ann/Clients/Mary O'Brien/2024", "[path] "},
      {"~/Clients/O'Connor & Sons/2024", "~[path] "},
      {"moved to Clients/Mary O'Brien/2024 today", "moved to [path] "},
      {"in Kunden/van der Berg/Steuer", "in [path] "},
      {"Clients/Mary Anne de la Cruz/2024", "[path] "},
      {"Clients\\Mary Jones\\2024\\Invoice.pdf", "[path] "},
      {"in Clients\\Mary Jones\\2024 now", "in [path] "},
      {R"(C:\Users\Ann Lee\Documents)", "[path] "},
      {"I/O error on /dev/sda", "I/O error on [path] "},
      // Slash-words of a sentence.
      {"PDF/A and image/png", "PDF/A and image/png"},
      {"I/O error in read/write mode", "I/O error in read/write mode"},
      {"either/or and and/or", "either/or and and/or"},
      {"retry 2/3 and 4/5, 24/7 support, 1/2 done at 50 km/h",
       "retry 2/3 and 4/5, 24/7 support, 1/2 done at 50 km/h"},
      {"am/pm or a/p", "am/pm or a/p"},
      {"#N/A and #DIV/0! in the sheet", "#N/A and #DIV/0! in the sheet"},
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
      {"key id AKIAIOSFODNN7EXAMPLE secret wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "key id [secret] secret [secret]"},
      // More names of secrets; a name written as an identifier takes its
      // value whatever its form.
      {"REDIS_PASS=hunter2 SMTP_PASS=x", "REDIS_PASS=[secret] SMTP_PASS=[secret]"},
      {"PRIVATE_KEY=abc ENCRYPTION_KEY=def SIGNING_KEY=ghi",
       "PRIVATE_KEY=[secret] ENCRYPTION_KEY=[secret] SIGNING_KEY=[secret]"},
      {"AccountName=acme;AccountKey=Zm9vYmFyYmF6+/==;EndpointSuffix=core",
       "AccountName=acme;AccountKey=[secret];EndpointSuffix=core"},
      {"blob?sv=2022-11-02&ss=b&sig=AbC%2Bd3fXyZ%3D ok", "blob?sv=2022-11-02&ss=b&sig=[secret] ok"},
      {"callback?code=SplxlOBeZQQYbYS6WxSbIA&state=xyz", "callback?code=[secret]&state=xyz"},
      {"refresh_token: plainword", "refresh_token: [secret]"},
      // Tokens by their prefix where the random form cannot see them whole,
      // and by the random form alone.
      {"whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw ok", "[secret] ok"},
      {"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SW ok", "[secret] ok"},
      {"ya29.a0AfH6SMBx3kLp9QrT-2vWzYc8dEf_GhIjKl ok", "[secret] ok"},
      {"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 ok", "[secret] ok"},
      {"npm_1a2B3c4D5e6F7g8H9i0JkLmNoPqRsTuVwXyZ ok", "[secret] ok"},
      {"pypi-AgEIcHlwaS5vcmcCJGE4ZjY5YTc2LTg5NzItNDRhMy1iMjE0LTgxZTVlN2E4YjQ0MQ ok", "[secret] ok"},
      {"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 ok", "[secret] ok"},
      {"hf_AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGh ok", "[secret] ok"},
      {"dop_v1_4d5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b4d5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b ok", "[secret] ok"},
      {"key-3ax6xnjp29jd6fds4gc373sgvjxteol0 ok", "[secret] ok"},
      {"bot MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs ok", "bot [secret] ok"},
      {"bot 123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw ok", "bot [secret] ok"},
      {"new service key acme_live_Zx8Qp3LmN7vR2tY6wK9sB4dF set", "new service key [secret] set"},
      // The password's word in the page's languages, with the full-width
      // colon, blanks around "=", an element and a command's option.
      {"Passwort: Sommer2024!", "Passwort: [secret]"},
      {"Kennwort=geheim", "Kennwort=[secret]"},
      {"mot de passe : Soleil#42", "mot de passe : [secret]"},
      {"contraseña=Verano2024", "contraseña=[secret]"},
      {"パスワード：Sakura2024", "パスワード：[secret]"},
      {"新しいパスワード: Sakura2024", "新しいパスワード: [secret]"},
      {"비밀번호: Gaeul2024!", "비밀번호: [secret]"},
      {"密码:Mima2024xyz", "密码:[secret]"},
      {"新密碼：Mima2024abc", "新密碼：[secret]"},
      {"password = x", "password = [secret]"},
      // A quoted value goes whole, blanks and all.
      {R"(password: "Egret 2025 spring")", R"(password: "[secret]")"},
      {R"({"passphrase": "correct horse battery staple", "user": "ann"})",
       R"({"passphrase": "[secret]", "user": "ann"})"},
      {"Kennwort = 'Sommer im Garten' gesetzt", "Kennwort = '[secret]' gesetzt"},
      {"パスワード：「春 の 海」", "パスワード：「[secret]」"},
      // In typographic quotes the value goes whole, and the quotes read as
      // a quoted name's.
      {"password: “Egret 2025 spring” set", "password: “[name]” set"},
      // Every pair of quotation marks holds its value whole, and a quote
      // escaped inside it is part of it.
      {"Passwort: „Sommer im Garten“ gesetzt", "Passwort: „[secret]“ gesetzt"},
      {"password: „Lato w ogrodzie” ok", "password: „[secret]” ok"},
      {"mot de passe : «Soleil de mai» ok", "mot de passe : «[secret]» ok"},
      {"Passwort: »Sommer im Garten« ok", "Passwort: »[secret]« ok"},
      {"password: ‘Egret 2025 spring’ set", "password: ‘[secret]’ set"},
      {"Passwort: ‚Sommer im Garten‘ ok", "Passwort: ‚[secret]‘ ok"},
      {"パスワード：『春 の 海』", "パスワード：『[secret]』"},
      {"token: `Egret 2025 spring` set", "token: `[secret]` set"},
      {"密码：＂春天 的 海＂", "密码：＂[secret]＂"},
      {R"(password: "Egret\" 2025 spring" set)", R"(password: "[secret]" set)"},
      {R"({"api_key": "ab\"c d\\e f"})", R"({"api_key": "[secret]"})"},
      {"<password>Tr0ub4dor</password>", "<password>[secret]</password>"},
      {"run --password Tr0ub4dor&3 now", "run --password [secret] now"},
      {"--api-key=abc123", "--api-key=[secret]"},
      // Tokens with a hexadecimal body, and a link with credentials.
      {"xapp-1-A0123456789-1234567890123-0123456789abcdef0123456789abcdef ok", "[secret] ok"},
      {"glptt-0123456789abcdef0123456789abcdef01234567 ok", "[secret] ok"},
      {"proxy socks5://ann:Geheim42@proxy.example.net:1080 set", "proxy [url] set"},
  };
  return rows;
}

// IBANs of each length class (a multiple of four and one, two or three
// more), blanked and not, followed by a word: the word stays.
inline const std::vector<ScrubRow>& iban_rows() {
  static const std::vector<ScrubRow> rows = [] {
    std::vector<ScrubRow> out;
    for (const char* iban :
         {"AT61 1904 3002 3457 3201", "BE68 5390 0754 7034", "PL61 1090 1014 0000 0712 1981 2874",
          "ES91 2100 0418 4502 0005 1332", "CZ65 0800 0000 1920 0014 5399", "SE45 5000 0000 0583 9825 7466",
          "CH93 0076 2011 6238 5295 7", "NO93 8601 1117 947", "DE89 3704 0044 0532 0130 00",
          "NL91 ABNA 0417 1643 00", "FR14 2004 1010 0505 0001 3M02 606", "AE07 0331 2345 6789 0123 456"}) {
      std::string compact;
      for (const char* c = iban; *c != '\0'; ++c) {
        if (*c != ' ') compact += *c;
      }
      for (const std::string& written : {std::string(iban), compact}) {
        out.push_back({"IBAN " + written + " EUR", "IBAN [iban] EUR"});
        out.push_back({"IBAN: " + written + " BIC: GEBABEBB", "IBAN: [iban] BIC: GEBABEBB"});
      }
    }
    out.push_back({"pay PL61109010140000071219812874 PLN", "pay [iban] PLN"});
    // In small letters, with two blanks, no-break spaces or hyphens.
    out.push_back({"iban de89 3704 0044 0532 0130 00 ok", "iban [iban] ok"});
    out.push_back({"IBAN DE89  3704  0044  0532  0130  00 EUR", "IBAN [iban] EUR"});
    out.push_back({"IBAN DE89\u00A03704\u00A00044\u00A00532\u00A00130\u00A000 EUR", "IBAN [iban] EUR"});
    out.push_back({"IBAN DE89-3704-0044-0532-0130-00 EUR", "IBAN [iban] EUR"});
    return out;
  }();
  return rows;
}

// Addresses a person is reached at: e-mail addresses (with letters beyond
// ASCII too) and phone numbers.
inline const std::vector<ScrubRow>& address_rows() {
  static const std::vector<ScrubRow> rows = {
      {"from zoë@example.com today", "from [email] today"},
      {"jürgen.müller@example.de", "[email]"},
      {"call +49 30 12345678 now", "call [phone] now"},
      {"+1 (555) 123-4567", "[phone]"},
      {"call (555) 123-4567", "call [phone]"},
      {"Telefon: 030/1234567", "Telefon: [phone]"},
      {"Tel. 0171 2345678", "Tel. [phone]"},
      {"phone 555-123-4567.", "phone [phone]."},
      // Addresses in other scripts, decomposed, with an apostrophe inside.
      {"from สมชาย@ตัวอย่าง.ไทย today", "from [email] today"},
      {"राम@उदाहरण.भारत", "[email]"},
      {"முருகன்@எடுத்துக்காட்டு.இந்தியா", "[email]"},
      {"jo\u0301se\u0301@example.com", "[email]"},
      {"mail mary.o'brien@example.ie", "mail [email]"},
      {"'ann@example.com'", "'[email]'"},
      // The phone words of the page's languages, in compounds, with the
      // full-width colon.
      {"Telefonnummer: 030 1234567", "Telefonnummer: [phone]"},
      {"電話番号: 03-1234-5678", "電話番号: [phone]"},
      {"TEL：03-1234-5678", "TEL：[phone]"},
      {"전화번호: 010-1234-5678", "전화번호: [phone]"},
      {"电话号码：010-12345678", "电话号码：[phone]"},
      {"téléphone : 01 23 45 67 89", "téléphone : [phone]"},
      {"Cell: 555 123 4567", "Cell: [phone]"},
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
             // What a long-token or a phone rule could take for its own:
             // hashes, versions, sizes, dates, times, amounts, job ids,
             // database errors and file kinds.
             "sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 ok",
             "digest 9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08",
             "job 123e4567-e89b-12d3-a456-426614174000 done",
             "version 0.1.7 (build 2024-03-05), libwebkit2gtk-4.1.so.0 on x86_64-linux-gnu",
             "size 768 MiB, peak 1,536 MiB, took 1.25 s (2 h 30 min in all)",
             "job 4812 done at 12:30:05 on 2026-01-01T00:00:00+01:00",
             "amount 1.332,72 EUR, +3 files, +12.5% and -1 234,50",
             "dated 05.03.2024 and 2024-03-05, order 20240305-0042",
             "SQLITE_CONSTRAINT_PRIMARYKEY: UNIQUE constraint failed: jobs.id",
             "database disk image is malformed (SQLITE_CORRUPT, code 11), exit code=1",
             "kind application/vnd.openxmlformats-officedocument.wordprocessingml.document",
             "names ReplacesRelativePathsButNotSourceLocations and Win32ApiHelperForX86Mode",
             "tests 2024_03_05_Invoice_MaryJones_Final2 and Scan20240305Invoice",
             "HTTPServerConfig2024Backup, XMLHttpRequest2Handler, IMG20240305WA0012Photo",
             "pages (1) 2 of 12, ids 1234567 and 98765432",
             // Acronym pairs, a library's version line, a date after a phone
             // word, a sheet's cell, a signed amount and a ULID.
             "EUR/USD 1.0845",
             "TCP/IP Stack and DNS/DHCP ready",
             "I/O Error in Read/Write Mode",
             "libcurl/7.88.1 OpenSSL/3.0.11 zlib/1.2.13 brotli/1.0.9 zstd/1.5.4 libidn2/2.3.3 libpsl/0.21.2 "
             "(+libidn2/2.3.3) libssh2/1.10.0 nghttp2/1.52.0 librtmp/2.3 OpenLDAP/2.5.13",
             "Vodafone Mobile 2024-03-05 invoice",
             "cell 1048576 of the sheet is out of range",
             "amount +1.234.567,89 EUR",
             "record 01ARZ3NDEKTSV4RRFFQ69G5FAV saved",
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
  out.insert(out.end(), folder_path_rows().begin(), folder_path_rows().end());
  out.insert(out.end(), secret_rows().begin(), secret_rows().end());
  out.insert(out.end(), iban_rows().begin(), iban_rows().end());
  out.insert(out.end(), address_rows().begin(), address_rows().end());
  out.insert(out.end(), ordinary_rows().begin(), ordinary_rows().end());
  return out;
}

}  // namespace tarnel::app::test_rows
