// Saving the test stimulus from the window: the file's bytes, a real
// decoder's view of them, and every failure with its message.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/form1.h"
#include "error_box_closer.h"
#include "app/stimulus_view.h"

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts together a little-endian number, starting at its last byte. The bytes 36 53 07 00 (hex) run
// through 0, 7 and 1875 to 480054. The cast to quint8 keeps bytes from 80 hex up from being
// sign-extended.
quint32 Field(const QByteArray& bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<quint8>(bytes[offset + i]);
    return value;
}

} // namespace

// Drives the real form: each test types a path, clicks the save button and then looks at the file,
// the error box and the focus. The form is new for every test, but the folder and what earlier
// tests left in it are shared, so each test uses file names of its own.
class SaveTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> form;
    QTemporaryDir folder;
    // Both pointers belong to the form. They dangle once cleanup has destroyed it, until init
    // looks them up again.
    QLineEdit* edit3 = nullptr;
    QPushButton* button3 = nullptr;

    // Clicks the save button with the path typed into Edit3.
    void save(const QString& path)
    {
        edit3->setText(path);
        QTest::mouseClick(button3, Qt::LeftButton);
    }
    // Focus tells how a save ended: it moves to Button1 after success and stays on the save button
    // after a failure.
    QWidget* focused() { return QApplication::focusWidget(); }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // A pipe that nobody reads: a plain blocking open for writing would wait on it forever.
        QVERIFY(::mkfifo(QFile::encodeName(folder.filePath("pipe")).constData(), 0600) == 0);
    }

    void init()
    {
        form = std::make_unique<TForm1>();
        form->show();
        QApplication::setActiveWindow(form.get());
        // QApplication has a focus widget only while one of its windows is active, so the focus
        // checks depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        edit3 = form->findChild<QLineEdit*>("Edit3");
        button3 = form->findChild<QPushButton*>("Button3");
    }

    void cleanup() { form.reset(); }

    void defaultsGiveTheExactFile()
    {
        const QString path = folder.filePath("defaults.bmp");
        save(path);
        QCOMPARE(focused(), form->findChild<QPushButton*>("Button1"));

        const QByteArray bytes = Contents(path);
        // A header of 54 bytes and 400 rows of 400 * 3 = 1200 bytes. 1200 is already a multiple of
        // four, so the rows carry no padding.
        QCOMPARE(bytes.size(), 480054);
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        const struct {
            int offset, size;
            quint32 value;
        } fields[] = {{2, 4, 480054}, {10, 4, 54}, {14, 4, 40}, {18, 4, 400}, {22, 4, 400},
                      {26, 2, 1},     {28, 2, 24}, {30, 4, 0},  {34, 4, 480000}};
        for (const auto& field : fields)
            QCOMPARE(Field(bytes, field.offset, field.size), field.value);
        for (int at = 240054; at < 240054 + 1200; ++at)
            QCOMPARE(static_cast<quint8>(bytes[at]), (at >= 240426 && at <= 240875) ? 0 : 255);

        // An independent decoder sees the picture that Image1 shows.
        QImage decoded(path, "BMP");
        QCOMPARE(decoded.size(), QSize(400, 400));
        // Image equality takes the pixel format into account, so the decoded picture is converted
        // before it is compared.
        QCOMPARE(decoded.convertToFormat(QImage::Format_RGB888), form->findChild<StimulusView*>("Image1")->image());
    }

    void anyExtensionReplacingAndSavingTwice()
    {
        const QString bmp = folder.filePath("first.bmp");
        save(bmp);
        const QByteArray saved = Contents(bmp);

        const QString other = folder.filePath("stimulus.png");
        {
            // The old file is longer than a bitmap, so bytes left over from it would show in the
            // comparison. The inner block closes it, and so flushes it, before the save.
            QFile longer(other);
            QVERIFY(longer.open(QIODevice::WriteOnly));
            longer.write(QByteArray(900000, 'x'));
        }
        save(other);
        QCOMPARE(Contents(other), saved);
        QImageReader reader(other);
        // Makes the reader go by the bytes; otherwise the .png ending would steer its choice of
        // format.
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), QByteArray("bmp"));

        save(bmp);
        QCOMPARE(Contents(bmp), saved);
    }

    void afterAFailedDrawingTheFileIsWhite()
    {
        // Has to exist before the text changes, because emptying Edit6 brings up the error box at
        // once, with no button pressed.
        ErrorBoxCloser closer;
        form->findChild<QLineEdit*>("Edit6")->setText("");
        QCOMPARE(closer.count, 1);
        const QString path = folder.filePath("white.bmp");
        save(path);
        const QByteArray bytes = Contents(path);
        QCOMPARE(bytes.size(), 480054);
        QCOMPARE(bytes.mid(54), QByteArray(480000, '\xFF'));
    }

    void creationFailuresShowTheMessageAndCreateNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QString();
        QTest::newRow("missing folder") << folder.filePath("missing/x.bmp");
        QTest::newRow("a folder") << folder.path();
        QTest::newRow("a pipe without a reader") << folder.filePath("pipe");
    }

    void creationFailuresShowTheMessageAndCreateNothing()
    {
        QFETCH(QString, path);
        // Hidden entries are listed too, so a temporary file left behind by a failed save would be
        // noticed.
        const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ErrorBoxCloser closer;
        // A save that waits (on a pipe's reader) ends the test by the alarm
        // instead of hanging it.
        ::alarm(20);
        save(path);
        ::alarm(0);
        QCOMPARE(closer.count, 1);
        QCOMPARE(closer.text, QStringLiteral("ファイル %1 を作成できません.").arg(path));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QVERIFY(!QDir(folder.filePath("missing")).exists());
        QCOMPARE(focused(), button3); // the focus does not move to Button1
    }

    void readOnlyFileIsRefused()
    {
        if (::geteuid() == 0)
            QSKIP("root may write any file; the writer's own tests refuse it as an unprivileged user");
        const QString path = folder.filePath("readonly.bmp");
        save(path);
        const QByteArray kept = Contents(path);
        QFile::setPermissions(path, QFile::ReadOwner);
        ErrorBoxCloser closer;
        // Changes the picture first. With the same picture, a save that got through would write
        // the same bytes and the last comparison could not tell.
        form->findChild<QLineEdit*>("Edit1")->setText("90");
        QTest::mouseClick(form->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        save(path);
        QCOMPARE(closer.text, QStringLiteral("ファイル %1 を作成できません.").arg(path));
        QCOMPARE(Contents(path), kept);
    }

    // The typed path may be a link the user made on purpose, which is
    // followed; one that another user planted in a shared folder (as /tmp
    // is) is refused with the creation message, and what it points at
    // stays as it was. Another user's link is made by a child that becomes
    // user 65534, which needs root.
    void aLinkIsFollowedOnlyWhenItIsTheUsersOwn_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::newRow("my link") << true;
        QTest::newRow("another user's link") << false;
    }

    void aLinkIsFollowedOnlyWhenItIsTheUsersOwn()
    {
        QFETCH(bool, mine);
        if (!mine && ::geteuid() != 0)
            QSKIP("another user's link needs root to make");
        const QByteArray precious("precious bytes");
        const QString target = folder.filePath("target.bmp");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(precious);
        }
        // QTemporaryDir makes its folder for the owner alone; the other user has to pass through
        // it to reach the shared folder.
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
        const QString shared = folder.filePath(mine ? "mine" : "shared");
        QVERIFY(QDir().mkdir(shared));
        // Writable by everyone with the sticky bit set, as /tmp is.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString link = shared + "/saved.bmp";
        const QByteArray linkName = QFile::encodeName(link);
        const QByteArray targetName = QFile::encodeName(target);
        if (mine) {
            QVERIFY(::symlink(targetName.constData(), linkName.constData()) == 0);
        } else {
            // The child drops its group before its user, since after setuid it would no longer
            // have the right to change the group. It leaves by _exit, so neither Qt's nor the
            // test's exit handlers run twice, and it reports 0 only if all three calls succeeded.
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0
                                && ::symlink(targetName.constData(), linkName.constData()) == 0
                            ? 0
                            : 1);
            int status = 0;
            ::waitpid(child, &status, 0);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        ErrorBoxCloser closer;
        save(link);
        // In both cases the link itself has to survive: a save that put a regular file in its
        // place would fail here.
        QVERIFY(QFileInfo(link).isSymLink());
        if (mine) {
            QCOMPARE(closer.count, 0);
            QCOMPARE(Contents(target).size(), 480054);
        } else {
            QCOMPARE(closer.count, 1);
            QCOMPARE(closer.text, QStringLiteral("ファイル %1 を作成できません.").arg(link));
            QCOMPARE(Contents(target), precious);
        }
    }

    void writeFailureKeepsTheEarlierFile()
    {
        const QString path = folder.filePath("kept.bmp");
        save(path);
        const QByteArray kept = Contents(path);
        form->findChild<QLineEdit*>("Edit6")->setText("128"); // a different picture

        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // Lowers only the soft limit. The hard limit stays, because an unprivileged process could
        // not raise it again afterwards. A write past the limit also raises SIGXFSZ, which ends
        // the process by default, so the save can report an error only where that signal is
        // ignored or handled.
        const rlimit small{1000, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ErrorBoxCloser closer;
        save(path);
        ::setrlimit(RLIMIT_FSIZE, &previous);

        // The limit is restored before the first check, because a failing QCOMPARE returns from
        // the method and would leave the small limit in place for the later tests.
        QCOMPARE(closer.count, 1);
        QCOMPARE(closer.text, QStringLiteral("ストリームへの書き込みエラー."));
        QCOMPARE(Contents(path), kept);
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        // The dot after the name matters: kept.bmp itself is expected in the list, while a
        // leftover such as kept.bmp.abc is not.
        QVERIFY2(!left.join(' ').contains("kept.bmp."), qPrintable(left.join(' ')));
        QCOMPARE(focused(), button3);

        // This device opens normally but fails each write as if the disk were full, so the write
        // message is expected and not the creation one. It does not exist on every system, hence
        // the test for access. The same closer goes on counting, so the second box makes 2.
        if (::access("/dev/full", W_OK) == 0) {
            save("/dev/full");
            QCOMPARE(closer.count, 2);
            QCOMPARE(closer.text, QStringLiteral("ストリームへの書き込みエラー."));
        }
    }
};

// Supplies main with a QApplication and runs the private slots as tests. The .moc file is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(SaveTest)
#include "save_test.moc"
