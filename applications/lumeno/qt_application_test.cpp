// The claim on the process's Qt application, in one copy of the library,
// with another copy stood in for by a name entered with a meta-object that
// is not this copy's (QObject's own).

#include "qt_application.h"
#include "qt_application_internal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>

namespace {

// Enters the name as another copy of the library would: same size and
// flags, its own meta-object. Returns the type to unregister again.
int EnterAsAnotherCopy(const char* name)
{
    return QMetaType::registerNormalizedType(
        name, [](void*) {}, [](void* where, const void*) { return where; }, QtApplicationDetail::kClaimSize,
        QtApplicationDetail::kClaimFlags, &QObject::staticMetaObject);
}

bool IsEntered(const char* name)
{
    return QMetaType::type(name) >= QMetaType::User;
}

TEST(RegistryNameTest, OneCopyAtATimeHoldsAName)
{
    constexpr char kName[] = "LumenoRegistryNameTest";
    LumenoRegistryName mine(kName);
    EXPECT_EQ(mine.Take(), LumenoRegistryName::Outcome::Mine);
    EXPECT_TRUE(mine.Held());
    EXPECT_FALSE(mine.HeldByAnother());
    // This copy entering it again finds it its own.
    LumenoRegistryName again(kName);
    EXPECT_EQ(again.Take(), LumenoRegistryName::Outcome::Mine);
    mine.Release();
    EXPECT_FALSE(mine.Held());
    EXPECT_FALSE(IsEntered(kName));

    const int another = EnterAsAnotherCopy(kName);
    ASSERT_GE(another, QMetaType::User);
    LumenoRegistryName refused(kName);
    EXPECT_EQ(refused.Take(), LumenoRegistryName::Outcome::Another);
    EXPECT_FALSE(refused.Held());
    EXPECT_TRUE(refused.HeldByAnother());
    QMetaType::unregisterType(another);
    EXPECT_FALSE(refused.HeldByAnother());
    EXPECT_EQ(refused.Take(), LumenoRegistryName::Outcome::Mine);
    refused.Release();
}

// Made with no application there, the library's own lives as long as the
// claim and carries this copy's owner mark; an application there is used
// as it is, unless another copy's mark says it is that copy's.
TEST(QtApplicationTest, MakesItsOwnOrUsesTheHostsButNeverAnotherCopys)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    {
        LumenoQtApplication own;
        ASSERT_TRUE(own.Claim());
        EXPECT_NE(QCoreApplication::instance(), nullptr);
        EXPECT_TRUE(IsEntered(QtApplicationDetail::kApplicationOwnerName));
        EXPECT_FALSE(IsEntered(QtApplicationDetail::kApplicationClaimName)) << "the key outlived the claim";
        own.Release();
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_FALSE(IsEntered(QtApplicationDetail::kApplicationOwnerName));
    }

    int argc = 0;
    char* argv[] = {nullptr};
    QCoreApplication host(argc, argv);
    const int mark = EnterAsAnotherCopy(QtApplicationDetail::kApplicationOwnerName);
    ASSERT_GE(mark, QMetaType::User);
    {
        LumenoQtApplication refused;
        EXPECT_FALSE(refused.Claim()) << "took another copy's application";
    }
    QMetaType::unregisterType(mark);
    LumenoQtApplication guest;
    EXPECT_TRUE(guest.Claim());
    EXPECT_EQ(QCoreApplication::instance(), &host);
    guest.Release();
    EXPECT_EQ(QCoreApplication::instance(), &host) << "deleted the host's application";
}

} // namespace
