#include "identify_command.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include "classes/archive_handler.h"
#include "classes/database.h"
#include "classes/errors.h"
#include "classes/game.h"
#include "classes/game_file.h"
#include "classes/record_arena.h"
#include "settings.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_UNUSABLE = 2;

QString extensionOf(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
  return name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1).toLower() : QString();
}

// The catalogue beside the program, or the small one when the full one is missing.
QString defaultCatalogue() {
  const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString full = folder + tw::TAPEWRIGHT_DB_PATH;
  return QFileInfo::exists(full) ? full : folder + tw::TAPEWRIGHT_MIN_DB_PATH;
}

class Identifier {
 public:
  explicit Identifier(tw::Database& database) : database_(database), out_(stdout) {}

  // Identifies a plain file, or every game file of an archive.
  void identify(const QString& path) {
    const QString extension = extensionOf(path);
    if (tw::ARCHIVE_EXTENSIONS.contains(extension)) {
      const tw::Archive archive(path);
      for (const tw::ArchivedFile& member : archive.listFiles()) {
        if (tw::GAME_EXTENSIONS.contains(extensionOf(member.path))) identifyMember(member);
      }
      return;
    }
    tw::GameFile* file = arena_.make<tw::GameFile>(path);
    file->src = path;
    QString method = QStringLiteral("md5");
    tw::Game* game = database_.getGameByFileMD5(file->getMD5());
    if (!game) {
      method = QStringLiteral("name");
      game = database_.getGameByFilePath(path);
    }
    print(path, file, game, method);
  }

 private:
  // As in a sort run: the CRC-32 the archive lists when it points at one
  // game, else the MD5 of the content, else the name.
  void identifyMember(const tw::ArchivedFile& member) {
    tw::GameFile* file = arena_.make<tw::GameFile>(member.path, member.size);
    file->src = member.parent.filepath();
    file->crc32 = member.crc32;
    QString method = QStringLiteral("crc32");
    tw::Game* game = nullptr;
    const std::vector<tw::Game*> by_crc32 = database_.getGamesByFileCRC32(member.crc32);
    if (by_crc32.size() == 1) {
      game = by_crc32.front();
      if (const tw::GameFile* known = game->findFileByCRC32(member.crc32)) file->md5 = known->md5;
    } else {
      method = QStringLiteral("md5");
      file->md5 = member.getMD5hash();
      game = database_.getGameByFileMD5(file->md5);
    }
    if (!game) {
      method = QStringLiteral("name");
      game = database_.getGameByFilePath(member.path);
    }
    print(member.parent.filepath() + QLatin1Char('/') + member.path, file, game, method);
  }

  void print(const QString& source, tw::GameFile* file, tw::Game* game, const QString& method) {
    if (game) file->importCredentialsFromGame(game, true);
    out_ << (game ? method : QStringLiteral("none")) << '\t'
         << (game ? game->getWosID() : QStringLiteral("-")) << '\t' << file->getOutputName() << '\t'
         << source << Qt::endl;
  }

  tw::Database& database_;
  tw::RecordArena arena_;
  QTextStream out_;
};

}  // namespace

int runIdentifyCommand(const QStringList& args) {
  QTextStream err(stderr);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Identifies files against the catalogue. For each file, and each game file\n"
      "inside an archive, prints a line of four tab-separated columns: how it was\n"
      "matched (md5, crc32, name or none), the game's id, the file name a sort with\n"
      "the default pattern gives it, and the file."));
  parser.addHelpOption();
  const QCommandLineOption catalogue_option(
      QStringLiteral("catalogue"),
      QStringLiteral("The catalogue file (default: the one beside the program)."),
      QStringLiteral("DB"));
  parser.addOption(catalogue_option);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files to identify."),
                               QStringLiteral("FILE..."));
  if (!parser.parse(QStringList{QStringLiteral("tapewright-cli identify")} + args)) {
    err << parser.errorText() << Qt::endl;
    return EXIT_UNUSABLE;
  }
  if (parser.isSet(QStringLiteral("help"))) {
    QTextStream(stdout) << parser.helpText();
    return EXIT_DONE;
  }
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) {
    err << "Usage: tapewright-cli identify [--catalogue DB] FILE..." << Qt::endl;
    return EXIT_UNUSABLE;
  }
  const QString catalogue =
      parser.isSet(catalogue_option) ? parser.value(catalogue_option) : defaultCatalogue();
  // The catalogue class makes an empty file where none exists; refuse instead.
  if (!QFileInfo(catalogue).isFile()) {
    err << "No catalogue at " << catalogue << Qt::endl;
    return EXIT_UNUSABLE;
  }

  int status = EXIT_DONE;
  try {
    tw::Database database(catalogue);
    Identifier identifier(database);
    for (const QString& path : files) {
      try {
        if (!QFileInfo(path).isFile()) throw tw::Error(QStringLiteral("no such file"));
        identifier.identify(path);
      } catch (const tw::Error& error) {
        err << path << ": " << error.message() << Qt::endl;
        status = EXIT_FAILED;
      }
    }
  } catch (const tw::DatabaseError& error) {
    err << catalogue << ": " << error.message() << Qt::endl;
    return EXIT_UNUSABLE;
  }
  return status;
}
