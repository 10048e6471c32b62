// kalvor-media: what the viewing components see in a media source.
//
//   kalvor-media info FILE
//   kalvor-media render FILE OUT.png [--size WIDTHxHEIGHT]
//   kalvor-media play FILE

#include "DecoderProbe.h"
#include "MediaKinds.h"
#include "TMPEGPlayer.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

// The kinds come from the table, so a new entry is listed without a change here. The stream can
// also be the standard output: main passes that for --help.
void usage(QTextStream &err)
{
    err << "usage: kalvor-media info FILE\n"
           "       kalvor-media render FILE OUT.png [--size WIDTHxHEIGHT]\n"
           "       kalvor-media play FILE   (a sound to its end: MP3 through libqxmpeg.so, the rest\n"
           "                                through the media layer; says how long it played)\n"
           "kinds:";
    for (const MediaKind &kind : mediaKinds())
        err << " " << kind.name << " (" << kind.extensions.join(QLatin1Char(' ')).toLower() << ")";
    err << "\n";
}

// Plays a sound as the player does and waits for its end; exit 0 when it
// played, msUnreadable with the reason when not.
int play(const QString& file, QTextStream& out, QTextStream& err)
{
    QElapsedTimer clock;
    // Only the suffix picks the path; mediaKindFor is not asked, so MP3 data under another
    // extension goes to TMediaPlayer.
    if (QFileInfo(file).suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0) {
        const QString programDir = QCoreApplication::applicationDirPath();
        const QString library = findDecoderLibrary(
            programDir, QDir::cleanPath(programDir + QStringLiteral("/" KALVOR_MEDIA_REL_LIBDIR)));
        if (library.isEmpty()) {
            err << "kalvor-media: libqxmpeg.so is not beside the program nor in its library folder\n";
            return msUnreadable;
        }
        TMPEGPlayer mpeg;
        // This takes the folder that holds the library, not the library's own path.
        mpeg.SetPathToDLL(QFileInfo(library).absolutePath());
        // Reports a failed step and hands its outcome on, so steps can be chained with || and stop
        // at the first failure.
        auto step = [&err](const TMPEGResult<void>& r) {
            if (!r)
                err << "kalvor-media: " << r.error().Message() << "\n";
            return r.ok();
        };
        if (!step(mpeg.LoadDecoder()) || !step(mpeg.SetStreamName(file)) || !step(mpeg.Open()))
            return msUnreadable;
        const auto length = mpeg.GetLength();
        clock.start();
        if (!step(mpeg.Play()))
            return msUnreadable;
        // Bounds the wait in case the end is never reported: a sound of 3000 ms gets 8000 ms. When
        // the length cannot be had, 5000 ms is the whole limit.
        const qint64 limit = (length ? length.value() : 0) + 5000;
        while (!mpeg.EndReached() && clock.elapsed() < limit)
            QThread::msleep(10);
        // Asked before Close and UnloadDecoder, which end the playback the answer is about.
        const bool ended = mpeg.EndReached();
        (void)mpeg.Close();
        (void)mpeg.UnloadDecoder();
        if (!ended) {
            err << "kalvor-media: " << file << ": did not end\n";
            return msUnreadable;
        }
        out << "played: " << clock.elapsed() << " ms through " << library << "\n";
        return msOk;
    }
    TMediaPlayer player;
    player.SetFileName(file);
    if (!player.Open()) {
        err << "kalvor-media: " << file << ": " << player.ErrorText() << "\n";
        return msUnreadable;
    }
    clock.start();
    // Both must hold: playing succeeded and the end was reached. The error text may be empty when
    // the sound merely stopped early, hence the fallback text.
    if (!player.PlayToEnd() || !player.Ended()) {
        err << "kalvor-media: " << file << ": " << (player.ErrorText().isEmpty() ? QStringLiteral("did not end") : player.ErrorText()) << "\n";
        return msUnreadable;
    }
    out << "played: " << clock.elapsed() << " ms\n";
    return msOk;
}

} // namespace

// The tool reports its own errors; the toolkit's notes would only add noise.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug, info and warning messages are dropped. Qt aborts the program after a fatal one, so
    // its text has to be printed here.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "kalvor-media: %s\n", qPrintable(message));
}

int main(int argc, char **argv)
{
    // Installed before the application object is made, so messages from its start-up pass through
    // the filter too.
    qInstallMessageHandler(quietMessages);
    // A command-line tool: draw off screen whatever display there is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is built, so the variable had to be set
    // before. A value the user set is kept.
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Taken from the application and not from argv, because Qt has by now removed the options it
    // handles itself.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        // Help that was asked for goes to the output with msOk; a call without arguments is an
        // error and goes to err.
        usage(args.isEmpty() ? err : out);
        return args.isEmpty() ? msUsage : msOk;
    }
    const QString command = args[0];
    // The counts include the command: info and play take a file, render a file and a PNG, with two
    // more words for --size.
    if ((command != QLatin1String("info") && command != QLatin1String("render") && command != QLatin1String("play"))
        || ((command == QLatin1String("info") || command == QLatin1String("play")) && args.size() != 2)
        || (command == QLatin1String("render") && args.size() != 3 && args.size() != 5)) {
        usage(err);
        return msUsage;
    }

    // Stays invalid unless --size is given, which the render functions take as no size.
    QSize size;
    if (command == QLatin1String("render") && args.size() == 5) {
        // Five digits at most keep toInt from overflowing, and the range test narrows that
        // further: 20000x10 matches the pattern but is refused.
        static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
        const QRegularExpressionMatch m = pattern.match(args[4]);
        if (args[3] != QLatin1String("--size") || !m.hasMatch() || m.captured(1).toInt() < 1
            || m.captured(2).toInt() < 1 || m.captured(1).toInt() > 16384 || m.captured(2).toInt() > 16384) {
            err << "kalvor-media: the size must be given as --size WIDTHxHEIGHT (1 to 16384 each)\n";
            return msUsage;
        }
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }

    const QString file = args[1];
    // A folder is refused here as well as a missing file.
    if (!QFileInfo(file).isFile()) {
        err << "kalvor-media: " << file << ": no such file\n";
        return msUnreadable;
    }
    if (command == QLatin1String("play"))
        return play(file, out, err);
    const MediaKind *kind = mediaKindFor(file);
    if (!kind) {
        const QString ext = QFileInfo(file).suffix();
        if (ext.isEmpty())
            err << "kalvor-media: " << file << ": the file name has no extension to tell its kind\n";
        else
            err << "kalvor-media: " << file << ": files of the kind \"" << ext << "\" are not known\n";
        return msUnreadable;
    }
    if (command == QLatin1String("info")) {
        // Nothing goes to the output unless the whole report could be made.
        QString report;
        QTextStream reportOut(&report);
        const int status = kind->info(file, reportOut, err);
        reportOut.flush();
        if (status == msOk)
            out << "file: " << file << "\n" << report;
        return status;
    }
    // Calling an empty std::function would throw, so kinds without a renderer, such as mp3, end
    // here.
    if (!kind->render) {
        err << "kalvor-media: " << file << ": " << kind->name << " files cannot be drawn\n";
        return msUnreadable;
    }
    return kind->render(file, args[2], size, err);
}
