/*
 * Finds DAT listings among files, folders and zip archives and turns their contents into Dat
 * records. findDatFiles expands the inputs into locations, readDatFile fetches the bytes of one
 * location, and readDat picks the XML or the text reader for them. Both readers pass their values
 * through setEntryValue and checkEntry, so entries come out in the same normal form whichever
 * syntax they had. The text reader is a lexer feeding a recursive parser that holds one token of
 * lookahead. A fault found on the way is thrown as DatError, so a caller gets a whole Dat or none.
 */
#include "classes/catalogue/dat_reader.h"

#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <memory>

namespace tw {

namespace {

QString datErrorMessage(const QString& source, int line, const QString& reason) {
  if (line <= 0) return source % QStringLiteral(": ") % reason;
  return source % QStringLiteral(", line ") % QString::number(line) % QStringLiteral(": ") % reason;
}

}  // namespace

DatError::DatError(const QString& source, int line, const QString& reason)
    : Error(datErrorMessage(source, line, reason)), source_(source), line_(line), reason_(reason) {}

namespace {

// Accepts lower-case digits only, so callers lower the text first. Empty text passes, since all_of
// holds for an empty range; callers must rule it out by length.
bool isHex(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
  });
}

// Checks one value of an entry and stores it in normal form. A CRC-32 written
// without its leading zeros is padded; MD5 and SHA-1 must have their length.
void setEntryValue(DatEntry& entry, const QString& key, const QString& value, const QString& source,
                   int line) {
  auto fail = [&](const QString& what) {
    throw DatError(source, line, what % QStringLiteral(" \"") % value % QStringLiteral("\""));
  };
  // Keys not listed here fall through without an error, so additional attributes in a DAT do no
  // harm. When the text form repeats a key, the later value wins.
  if (key == QLatin1String("name")) {
    entry.name = value;
  } else if (key == QLatin1String("size")) {
    bool ok = false;
    const qint64 size = value.toLongLong(&ok);
    if (!ok || size < 0) fail(QStringLiteral("bad size"));
    entry.size = size;
  } else if (key == QLatin1String("crc")) {
    const QString crc = value.toLower();
    if (crc.isEmpty() || crc.size() > 8 || !isHex(crc)) fail(QStringLiteral("bad CRC-32"));
    // "1A2B3C" is lowered, then padded to "001a2b3c", so one checksum has one spelling whichever
    // DAT it came from.
    entry.crc32 = crc.rightJustified(8, QLatin1Char('0'));
  } else if (key == QLatin1String("md5")) {
    const QString md5 = value.toLower();
    // The length test also rejects an empty value; md5 stays empty only when the key is absent.
    if (md5.size() != 32 || !isHex(md5)) fail(QStringLiteral("bad MD5"));
    entry.md5 = md5;
  } else if (key == QLatin1String("sha1")) {
    const QString sha1 = value.toLower();
    if (sha1.size() != 40 || !isHex(sha1)) fail(QStringLiteral("bad SHA-1"));
    entry.sha1 = sha1;
  }
}

// Runs once all values of an entry are in, because they may come in any order. The name is trimmed
// only for the test and is stored as written.
void checkEntry(const DatEntry& entry, const QString& source) {
  if (entry.name.trimmed().isEmpty())
    throw DatError(source, entry.line, QStringLiteral("ROM without a name"));
}

// A set of a DAT: Logiqx calls it "game", later DATs "machine".
bool isSetElement(QStringView name) {
  return name == QLatin1String("game") || name == QLatin1String("machine");
}

}  // namespace

Dat readDat(const QByteArray& content, const QString& source) {
  // Either form may start with a UTF-8 byte order mark.
  const QByteArray bom("\xef\xbb\xbf");
  // The mark is skipped only to find the first significant character; the chosen reader still gets
  // the whole content and deals with the mark itself.
  const int start = content.startsWith(bom) ? bom.size() : 0;
  for (int i = start; i < content.size(); ++i) {
    const char c = content.at(i);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '<') return readLogiqxDat(content, source);
    return readClrMameProDat(content, source);
  }
  // Reached when the content is empty or holds nothing but the mark and white space.
  throw DatError(source, 0, QStringLiteral("empty file"));
}

Dat readLogiqxDat(const QByteArray& content, const QString& source) {
  Dat dat;
  QXmlStreamReader xml(content);
  auto fail = [&](const QString& reason) {
    throw DatError(source, static_cast<int>(xml.lineNumber()), reason);
  };
  if (!xml.readNextStartElement()) {
    fail(xml.hasError() ? xml.errorString() : QStringLiteral("no root element"));
  }
  if (xml.name() != QLatin1String("datafile")) {
    fail(QStringLiteral("not a Logiqx DAT (root element \"") % xml.name() % QStringLiteral("\")"));
  }
  // Limits the DAT's own name to the header: a "name" element elsewhere must not replace it.
  bool in_header = false;
  QString game_name;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      if (xml.name() == QLatin1String("header")) in_header = false;
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    // This view points into the reader and holds only until the reader moves on, so no branch may
    // use it after reading further.
    const QStringView name = xml.name();
    if (name == QLatin1String("header")) {
      in_header = true;
    } else if (in_header && name == QLatin1String("name")) {
      // Consumes everything up to the closing tag of the name; text inside child elements is left
      // out rather than raising an error.
      dat.name = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
    } else if (isSetElement(name)) {
      // Kept for the "rom" elements that follow, each of which copies it into its entry.
      game_name = xml.attributes().value(QLatin1String("name")).toString();
    } else if (name == QLatin1String("rom")) {
      DatEntry entry;
      entry.game_name = game_name;
      entry.line = static_cast<int>(xml.lineNumber());
      for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        setEntryValue(entry, attribute.name().toString(), attribute.value().toString(), source,
                      entry.line);
      }
      checkEntry(entry, source);
      dat.entries.push_back(std::move(entry));
    }
  }
  // atEnd() also turns true on malformed XML, so the loop ends the same way for a broken file as
  // for a complete one. Without this test a truncated DAT would pass as a short one.
  if (xml.hasError()) fail(xml.errorString());
  return dat;
}

namespace {

// The tokens of the clrmamepro text form: words, quoted strings and the two
// round brackets.
struct Token {
  enum Kind { Word, String, Open, Close, End } kind = End;
  QString text;
  int line = 0;
};

class ClrMameProLexer {
 public:
  ClrMameProLexer(const QString& text, const QString& source) : text_(text), source_(source) {}

  Token next() {
    while (pos_ < text_.size() && text_.at(pos_).isSpace()) {
      if (text_.at(pos_) == QLatin1Char('\n')) ++line_;
      ++pos_;
    }
    Token token;
    token.line = line_;
    // A fresh token has kind End, so further calls at the end of the text keep returning End.
    if (pos_ >= text_.size()) return token;
    const QChar c = text_.at(pos_);
    if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
      token.kind = c == QLatin1Char('(') ? Token::Open : Token::Close;
      ++pos_;
    } else if (c == QLatin1Char('"')) {
      const int end = text_.indexOf(QLatin1Char('"'), pos_ + 1);
      const int line_end = text_.indexOf(QLatin1Char('\n'), pos_ + 1);
      // A string must close on its own line. A missing quote is thus reported where it occurs
      // instead of swallowing the following lines, and line_ needs no update here because no
      // string contains a newline.
      if (end < 0 || (line_end >= 0 && line_end < end)) {
        throw DatError(source_, line_, QStringLiteral("unterminated string"));
      }
      token.kind = Token::String;
      token.text = text_.mid(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
    } else {
      const int start = pos_;
      // The branches above have ruled out white space, brackets and quotes at pos_, so at least
      // one character is taken and the lexer always moves on. A bracket ends a word: "rom(" gives
      // the word "rom" and then Open.
      while (pos_ < text_.size() && !text_.at(pos_).isSpace() &&
             text_.at(pos_) != QLatin1Char('(') && text_.at(pos_) != QLatin1Char(')') &&
             text_.at(pos_) != QLatin1Char('"')) {
        ++pos_;
      }
      token.kind = Token::Word;
      token.text = text_.mid(start, pos_ - start);
    }
    return token;
  }

 private:
  // Held by reference, so the text must outlive the lexer; readClrMameProDat keeps it in a local
  // while the parser runs.
  const QString& text_;
  QString source_;
  int pos_ = 0;
  int line_ = 1;
};

class ClrMameProParser {
 public:
  ClrMameProParser(const QString& text, const QString& source)
      : lexer_(text, source), source_(source) {
    // Loads the first token; from here on current_ is the next token not yet consumed.
    advance();
  }

  Dat parse() {
    Dat dat;
    while (current_.kind != Token::End) {
      const Token keyword = expectWord();
      // Consumes the opening bracket, as readBlock expects to start on the first token inside the
      // block.
      expect(Token::Open, QStringLiteral("\"(\" after \"") % keyword.text % QStringLiteral("\""));
      if (keyword.text == QLatin1String("clrmamepro")) {
        readBlock([&](const Token& key, const Token& value) {
          if (key.text == QLatin1String("name")) dat.name = value.text.trimmed();
        });
      } else if (keyword.text == QLatin1String("game") ||
                 keyword.text == QLatin1String("machine")) {
        readSet(dat);
      } else {
        skipBlock();
      }
    }
    return dat;
  }

 private:
  [[noreturn]] void fail(const Token& at, const QString& reason) const {
    throw DatError(source_, at.line, reason);
  }

  void advance() { current_ = lexer_.next(); }

  Token expectWord() {
    if (current_.kind != Token::Word) fail(current_, QStringLiteral("expected a keyword"));
    // Copied, since advance() overwrites current_.
    Token word = current_;
    advance();
    return word;
  }

  void expect(Token::Kind kind, const QString& what) {
    if (current_.kind != kind) fail(current_, QStringLiteral("expected ") % what);
    advance();
  }

  using OnValue = std::function<void(const Token& key, const Token& value)>;
  using OnNested = std::function<void(const Token& key)>;

  // Skips a block whose contents do not matter.
  void skipBlock() {
    readBlock([](const Token&, const Token&) {});
  }

  // Reads key-value pairs up to the closing bracket of the current block; a
  // nested block is passed to `nested` when given, otherwise skipped.
  void readBlock(const OnValue& on_value, const OnNested& nested = nullptr) {
    // Each level is a call: a bound keeps a hostile DAT from exhausting the
    // stack. Real DATs nest three deep.
    if (++depth_ > MAX_DEPTH) fail(current_, QStringLiteral("brackets nested too deep"));
    while (current_.kind != Token::Close) {
      // Tested before expectWord so that a file cut short is reported as a missing bracket, not a
      // missing keyword.
      if (current_.kind == Token::End) fail(current_, QStringLiteral("missing \")\""));
      const Token key = expectWord();
      if (current_.kind == Token::Open) {
        advance();
        if (nested) {
          // The handler must consume the nested block through its closing bracket, as readBlock
          // and skipBlock do, or the loop would go on reading at the wrong level.
          nested(key);
        } else {
          skipBlock();
        }
        continue;
      }
      if (current_.kind != Token::Word && current_.kind != Token::String) {
        fail(key, QStringLiteral("\"") % key.text % QStringLiteral("\" has no value"));
      }
      // The value is passed as a reference to current_, so advance() has to wait until the handler
      // is done.
      on_value(key, current_);
      advance();
    }
    advance();
    --depth_;
  }

  // Each "rom" block copies the set name as known at that point, so the name has to stand before
  // the files. In game ( name "A" rom ( name a.tap size 5 ) ) the outer block sets game_name to
  // "A", then the nested handler stores an entry a.tap of size 5 in set "A".
  void readSet(Dat& dat) {
    QString game_name;
    readBlock(
        [&](const Token& key, const Token& value) {
          if (key.text == QLatin1String("name")) game_name = value.text;
        },
        [&](const Token& key) {
          if (key.text != QLatin1String("rom")) {
            skipBlock();
            return;
          }
          DatEntry entry;
          entry.game_name = game_name;
          entry.line = key.line;
          readBlock([&](const Token& name, const Token& value) {
            setEntryValue(entry, name.text, value.text, source_, value.line);
          });
          checkEntry(entry, source_);
          dat.entries.push_back(std::move(entry));
        });
  }

  static constexpr int MAX_DEPTH = 64;

  ClrMameProLexer lexer_;
  QString source_;
  Token current_;
  int depth_ = 0;
};

}  // namespace

Dat readClrMameProDat(const QByteArray& content, const QString& source) {
  QString text = QString::fromUtf8(content);
  // Left in place, the mark would become part of the first word, and "clrmamepro" would not be
  // recognised.
  if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
  return ClrMameProParser(text, source).parse();
}

QString DatLocation::label() const {
  return member.isEmpty() ? path : path % QLatin1Char('/') % member;
}

QString DatLocation::baseName() const {
  // Only the last extension goes: member "Games/Set v1.2.dat" gives "Set v1.2".
  return QFileInfo(member.isEmpty() ? path : member).completeBaseName();
}

namespace {

struct ZipCloser {
  // Closes the archive without writing anything back, which suits archives opened read-only.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

ZipHandle openZip(const QString& path) {
  int error_code = 0;
  ZipHandle archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error_code));
  if (!archive) {
    zip_error_t error;
    // With no archive to ask, the reason has to be built from the code zip_open left. The text is
    // copied into reason before zip_error_fini releases the error.
    zip_error_init_with_code(&error, error_code);
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw DatError(path, 0, QStringLiteral("cannot open as a zip archive: ") % reason);
  }
  return archive;
}

}  // namespace

std::vector<DatLocation> findDatFiles(const QStringList& inputs, const QString& name_prefix,
                                      int* passed_over) {
  std::vector<DatLocation> found;
  int others = 0;
  auto consider = [&](const DatLocation& location, const QString& file_name,
                      std::vector<DatLocation>& into) {
    // The ending is matched in any case but the prefix exactly. An empty prefix accepts every DAT.
    if (!file_name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive)) return;
    if (file_name.startsWith(name_prefix)) {
      into.push_back(location);
    } else {
      ++others;
    }
  };
  for (const QString& input : inputs) {
    const QFileInfo info(input);
    if (!info.exists()) throw DatError(input, 0, QStringLiteral("no such file or folder"));
    std::vector<DatLocation> here;
    // Checked before the ".zip" ending, so a folder named "x.zip" is walked as a folder.
    if (info.isDir()) {
      QDirIterator it(input, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        consider({path, {}}, it.fileName(), here);
      }
      // The directory walk promises no order, so each input's finds are sorted by themselves; the
      // inputs keep the order they were given in.
      std::sort(here.begin(), here.end(),
                [](const DatLocation& a, const DatLocation& b) { return a.path < b.path; });
    } else if (input.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
      const ZipHandle archive = openZip(input);
      const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
      for (zip_int64_t i = 0; i < count; ++i) {
        const QString member = QString::fromUtf8(zip_get_name(archive.get(), i, 0));
        if (member.endsWith(QLatin1Char('/'))) continue;
        // The prefix is compared with the last part of the member name: "a/b/x.dat" is judged as
        // "x.dat".
        consider({input, member}, member.section(QLatin1Char('/'), -1), here);
      }
      std::sort(here.begin(), here.end(),
                [](const DatLocation& a, const DatLocation& b) { return a.member < b.member; });
    } else {
      // A file named outright is taken whatever its ending or prefix.
      here.push_back({input, {}});
    }
    found.insert(found.end(), here.begin(), here.end());
  }
  // Written only on success; when an input raises DatError the caller's count is untouched.
  if (passed_over) *passed_over = others;
  return found;
}

QByteArray readDatFile(const DatLocation& location) {
  const QString too_large =
      QStringLiteral("larger than %1 MB, passed over").arg(MAX_DAT_BYTES / (1024 * 1024));
  if (location.member.isEmpty()) {
    QFile file(location.path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw DatError(location.label(), 0, QStringLiteral("cannot read: ") % file.errorString());
    }
    if (file.size() > MAX_DAT_BYTES) throw DatError(location.label(), 0, too_large);
    return file.readAll();
  }
  const ZipHandle archive = openZip(location.path);
  const QByteArray member = location.member.toUtf8();
  const zip_int64_t index = zip_name_locate(archive.get(), member.constData(), 0);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (index < 0 || zip_stat_index(archive.get(), index, 0, &stat) != 0) {
    throw DatError(location.label(), 0, QStringLiteral("no such member"));
  }
  if (stat.size > static_cast<zip_uint64_t>(MAX_DAT_BYTES)) {
    throw DatError(location.label(), 0, too_large);
  }
  zip_file_t* file = zip_fopen_index(archive.get(), index, 0);
  if (!file) {
    throw DatError(location.label(), 0,
                   QStringLiteral("cannot read: ") %
                       QString::fromUtf8(zip_error_strerror(zip_get_error(archive.get()))));
  }
  // The listed size is only a claim: the content grows as it is read, and
  // never past the bound, whatever the listing says.
  QByteArray content;
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  zip_int64_t read = 0;
  while ((read = zip_fread(file, chunk.data(), static_cast<zip_uint64_t>(chunk.size()))) > 0) {
    // Tested before appending, so content never exceeds the bound. The file handle is not owned by
    // ZipHandle and needs its own close before the throw.
    if (content.size() + read > MAX_DAT_BYTES) {
      zip_fclose(file);
      throw DatError(location.label(), 0, too_large);
    }
    content.append(chunk.constData(), static_cast<int>(read));
  }
  // zip_fclose stands first so that it runs whatever the other tests give. A negative read means
  // the loop ended on an error, and a total that differs from the listed size also counts as
  // damage.
  const bool ok =
      zip_fclose(file) == 0 && read == 0 && static_cast<zip_uint64_t>(content.size()) == stat.size;
  if (!ok) throw DatError(location.label(), 0, QStringLiteral("cannot read: damaged member"));
  return content;
}

}  // namespace tw
