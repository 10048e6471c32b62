// kalvor-pick: starts the item holder the way a program of the family does to
// let the user pick an item, and prints the file the user handed off.
//
//   kalvor-pick [--id ID] [--type T] [--target DIR] [--program FILE] [-- ARGS...]
//
// It makes the shared block (wanted identifier, target folder) and its own
// notification endpoint, starts the program with "/P=<n>" and "/SHA=<n>",
// waits for it to end and prints the handed-off path (UTF-8). Exit code 0
// with a path, 1 when the program closed without handing off, 2 on bad
// arguments or a failure to start.
#include "AnsiCodec.h"
#include "CallerLink.h"
#include "SharedBlock.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const kUsage =
    "usage: kalvor-pick [--id ID] [--type T] [--target DIR] [--program FILE] [-- ARGS...]\n"
    "  --id ID        the item to show first (its first letter is also the wanted type)\n"
    "  --type T       the wanted type letter (P, T, S, M, F) when no identifier is given\n"
    "  --target DIR   the folder a copied item goes to\n"
    "  --program FILE the program to start (default: kalvor beside this tool)\n"
    "  ARGS           further arguments for the program\n";

int fail(const QString& text) {
    std::fprintf(stderr, "kalvor-pick: %s\n", text.toUtf8().constData());
    return 2;
}

QString programBesideSelf() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return QStringLiteral("kalvor");
    buf[n] = '\0';
    QString self = QString::fromLocal8Bit(buf);
    return self.left(self.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("kalvor");
}

// A value the caller puts into the block must have a Windows-1250 form.
bool checkAnsi(const char* what, const QString& value) {
    const QChar bad = AnsiCodec::firstNonAnsi(value);
    if (bad.isNull()) return true;
    fail(QStringLiteral("%1 \"%2\" holds the character \"%3\" (U+%4), which the item holder cannot read")
             .arg(QString::fromLatin1(what), value, QString(bad))
             .arg(bad.unicode(), 4, 16, QLatin1Char('0')));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QString id, type, target, program = programBesideSelf();
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](QString& out) {
            if (i + 1 >= argc) return false;
            out = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        if (a == "--") {
            for (++i; i < argc; ++i) extra.emplace_back(argv[i]);
        } else if (a == "--id") {
            if (!value(id)) return fail(QStringLiteral("--id needs a value"));
        } else if (a == "--type") {
            if (!value(type)) return fail(QStringLiteral("--type needs a value"));
        } else if (a == "--target") {
            if (!value(target)) return fail(QStringLiteral("--target needs a value"));
        } else if (a == "--program") {
            if (!value(program)) return fail(QStringLiteral("--program needs a value"));
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return fail(QStringLiteral("unknown argument \"%1\"").arg(QString::fromLocal8Bit(argv[i])));
        }
    }
    if (type.size() > 1) return fail(QStringLiteral("--type takes one letter"));
    if (id.size() > 9) return fail(QStringLiteral("an identifier has at most nine characters"));
    if (!checkAnsi("the identifier", id) || !checkAnsi("the type", type) || !checkAnsi("the target folder", target))
        return 2;

    const quint32 number = quint32(::getpid());
    SharedBlock block;
    if (!block.create(number)) return fail(QStringLiteral("cannot make the shared block: ") + block.errorText());
    if (!id.isEmpty() || !type.isEmpty() || !target.isEmpty()) {
        std::string first, second;
        AnsiCodec::toAnsi(id.isEmpty() ? type : id, first);
        AnsiCodec::toAnsi(target, second);
        block.writeText(QByteArray::fromStdString(first + "\r\n" + second + "\r\n"));
    }
    CallerEndpoint endpoint;
    if (!endpoint.listen(number)) return fail(QStringLiteral("cannot make the endpoint: ") + endpoint.errorText());

    const std::string prog = program.toLocal8Bit().toStdString();
    std::vector<std::string> args{prog};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("/P=" + std::to_string(number));
    args.push_back("/SHA=" + std::to_string(number));
    std::vector<char*> argvOut;
    for (std::string& s : args) argvOut.push_back(s.data());
    argvOut.push_back(nullptr);
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, prog.c_str(), nullptr, nullptr, argvOut.data(), environ);
    if (rc != 0)
        return fail(QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc))));

    bool handedOff = false;
    auto take = [&](const QByteArray& line) {
        if (line.simplified() == "1024 1 0") handedOff = true;
    };
    int status = 0;
    for (;;) {
        take(endpoint.receive(200));
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) break;
    }
    // A notification sent just before the program ended.
    for (QByteArray line = endpoint.receive(0); !line.isEmpty(); line = endpoint.receive(0)) take(line);

    if (!handedOff) return 1;
    const QString path = AnsiCodec::fromAnsi(block.text());
    if (path.isEmpty()) return 1;
    std::printf("%s\n", path.toUtf8().constData());
    return 0;
}
