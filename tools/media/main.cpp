// kalvor-media: what the viewing components see in a media source.
//
//   kalvor-media info FILE
//   kalvor-media render FILE OUT.png [--size WIDTHxHEIGHT]

#include "MediaKinds.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

void usage(QTextStream &err)
{
    err << "usage: kalvor-media info FILE\n"
           "       kalvor-media render FILE OUT.png [--size WIDTHxHEIGHT]\n"
           "kinds:";
    // The list comes from the table, so a new kind shows up here by itself, in the form "wave
    // (wav)".
    for (const MediaKind &kind : mediaKinds())
        err << " " << kind.name << " (" << kind.extensions.join(QLatin1Char(' ')).toLower() << ")";
    err << "\n";
}

} // namespace

// The tool reports its own errors; the toolkit's notes would only add noise.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug, info and warning messages are dropped. After a fatal message Qt ends the program once
    // this handler returns.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "kalvor-media: %s\n", qPrintable(message));
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietMessages);
    // A command-line tool: draw off screen whatever display there is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor chooses the platform plugin, so the variable above has to be set before it
    // runs.
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Taken from the application and not from argv, because Qt removes the options it handles
    // itself.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        // Help that was asked for is normal output with status 0; a call without arguments is an
        // error and goes to err.
        usage(args.isEmpty() ? err : out);
        return args.isEmpty() ? msUsage : msOk;
    }
    const QString command = args[0];
    // With the command counted, info takes 2 arguments and render 3, or 5 with --size and its
    // value. Four would be an incomplete --size.
    if ((command != QLatin1String("info") && command != QLatin1String("render"))
        || (command == QLatin1String("info") && args.size() != 2)
        || (command == QLatin1String("render") && args.size() != 3 && args.size() != 5)) {
        usage(err);
        return msUsage;
    }

    // Stays invalid unless --size is given, which is how the render functions recognise that no
    // size was asked for.
    QSize size;
    if (command == QLatin1String("render") && args.size() == 5) {
        static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
        const QRegularExpressionMatch m = pattern.match(args[4]);
        // At most five digits match, so toInt() cannot overflow. "0x100" matches the pattern but
        // fails the lower bound, and "99999x10" fails the upper one.
        if (args[3] != QLatin1String("--size") || !m.hasMatch() || m.captured(1).toInt() < 1
            || m.captured(2).toInt() < 1 || m.captured(1).toInt() > 16384 || m.captured(2).toInt() > 16384) {
            err << "kalvor-media: the size must be given as --size WIDTHxHEIGHT (1 to 16384 each)\n";
            return msUsage;
        }
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }

    const QString file = args[1];
    // Also refuses directories. Being first, it reports a missing file as missing even when its
    // extension is unknown.
    if (!QFileInfo(file).isFile()) {
        err << "kalvor-media: " << file << ": no such file\n";
        return msUnreadable;
    }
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
    // Calling an empty std::function would throw, so kinds without a renderer stop here.
    if (!kind->render) {
        err << "kalvor-media: " << file << ": " << kind->name << " files cannot be drawn\n";
        return msUnreadable;
    }
    return kind->render(file, args[2], size, err);
}
