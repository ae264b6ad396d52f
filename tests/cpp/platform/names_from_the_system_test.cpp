// Names the system gives as bytes (the working folder, HOME) are used only
// where text holds them; folders are made saying why not; the views' tags in
// file names never meet.
#include <Bsc/Folders.h>
#include <Prm/Views.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the test in a folder whose name is not UTF-8, and goes back.
class FolderNotText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_top.isValid());
        m_folder = QFile::encodeName(m_top.path()) + "/shot caf\xe9";
        ASSERT_EQ(::mkdir(m_folder.constData(), 0700), 0);
        ASSERT_NE(::getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(::chdir(m_folder.constData()), 0);
    }
    void TearDown() override
    {
        if (m_previous[0]) {
            EXPECT_EQ(::chdir(m_previous), 0);
        }
        ::rmdir(m_folder.constData());
    }

    QTemporaryDir m_top;
    QByteArray m_folder;
    char m_previous[4096] = {};
};

TEST_F(FolderNotText, RefusesRelativePathsNamingTheWorkingFolder)
{
    QString refusal;
    EXPECT_EQ(Bsc::workingFolder(&refusal), QString());
    EXPECT_TRUE(refusal.contains(m_top.path() + "/shot caf\\xe9'")) << refusal.toStdString();
    refusal.clear();
    EXPECT_EQ(Bsc::absolutePath(QStringLiteral("renders"), &refusal), QString());
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(Bsc::absolutePath(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
}

TEST_F(FolderNotText, HomeOfThatNameIsRefusedNamingIt)
{
    const QByteArray home = qgetenv("HOME");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qputenv("HOME", m_folder);
    qunsetenv("XDG_CACHE_HOME");
    QString refusal;
    const QString folder = Bsc::userFolder(QStandardPaths::GenericCacheLocation, &refusal);
    qputenv("HOME", home);
    if (!cache.isNull())
        qputenv("XDG_CACHE_HOME", cache);
    EXPECT_EQ(folder, QString());
    EXPECT_TRUE(refusal.contains("shot caf\\xe9' of HOME")) << refusal.toStdString();
}

TEST(Folders, TextNamesAreKept)
{
    const QTemporaryDir top;
    const QByteArray folder = QFile::encodeName(top.path()) + "/caf\xc3\xa9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    char previous[4096] = {};
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.constData()), 0);
    const QString resolved = Bsc::absolutePath(QStringLiteral("renders/../out"));
    EXPECT_EQ(::chdir(previous), 0);
    EXPECT_EQ(resolved, top.path() + QString::fromUtf8("/caf\xc3\xa9/out"));
}

// Folders are made as mkdir -p makes them, and one that cannot be made
// says the system's reason.
TEST(MakeFolders, MakesWhatIsMissingAndSaysWhyNot)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    QFile file(top.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct
    {
        QString path;
        bool made;
        QString reason;
    } cases[] = {
        {top.filePath(QStringLiteral("a/b/c")), true, QString()},
        {top.filePath(QStringLiteral("a/b/c/")), true, QString()}, // there already
        {top.filePath(QStringLiteral("a//d")), true, QString()},
        {top.filePath(QStringLiteral("file")), false, QStringLiteral("Not a directory")},
        {top.filePath(QStringLiteral("file/e")), false, QStringLiteral("Not a directory")},
        {QString(), false, QStringLiteral("No such file or directory")},
    };
    for (const auto& c : cases) {
        QString reason;
        EXPECT_EQ(Bsc::makeFolders(c.path, &reason), c.made) << c.path.toStdString();
        EXPECT_EQ(reason, c.reason) << c.path.toStdString();
        if (c.made) {
            EXPECT_TRUE(QFileInfo(c.path).isDir()) << c.path.toStdString();
        }
    }
}

struct TagCase
{
    std::vector<const char*> abbreviations; // of views 0, 1, 2...
    std::vector<const char*> tags;
};

class ViewTags : public ::testing::TestWithParam<TagCase>
{
};

TEST_P(ViewTags, AreUniqueAndNameNoOtherFolder)
{
    Prm::Views views;
    QList<QStringList> names;
    for (const char* abbreviation : GetParam().abbreviations)
        names.append({QStringLiteral("view"), QString::fromUtf8(abbreviation)});
    std::vector<std::pair<Prm::View, QStringList>> list;
    for (int i = 0; i < names.size(); ++i)
        list.emplace_back(Prm::View(i), names[i]);
    views.assign(list);
    std::vector<std::string> tags;
    for (const Prm::View& view : views.viewList())
        tags.push_back(views.fileTag(view).toStdString());
    tags.push_back(views.fileTag(Prm::View(int(names.size()) + 5)).toStdString()); // a view the project lacks
    std::vector<std::string> expected(GetParam().tags.begin(), GetParam().tags.end());
    EXPECT_EQ(tags, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Abbreviations, ViewTags,
    ::testing::Values(TagCase{{"L", "R"}, {"L", "R", "7"}},
                      TagCase{{"L", "2", "../c"}, {"L", "2", "2-1", "8"}},
                      TagCase{{"1", ""}, {"1", "1-1", "7"}},
                      TagCase{{"2-1", "2", "a/b"}, {"2-1", "2", "2-2", "8"}},
                      TagCase{{"", "..", "a\\b"}, {"0", "1", "2", "8"}},
                      // Abbreviations that are the same (a project file may hold them).
                      TagCase{{"L", "L"}, {"L", "1", "7"}},
                      TagCase{{"M", "N", "7"}, {"M", "N", "7", "8"}},
                      TagCase{{"M", "N", "8"}, {"M", "N", "8", "8-1"}},
                      // Abbreviations that differ only in case name one file where
                      // case is ignored (exFAT, FAT), and a project's files move there.
                      TagCase{{"M", "L", "l"}, {"M", "L", "2", "8"}},
                      TagCase{{"\xc3\x89", "\xc3\xa9", "E"}, {"\xc3\x89", "1", "E", "8"}}));

} // namespace
