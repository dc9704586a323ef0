#include "qt_application.h"
#include "qt_application_internal.h"

#include "event_dispatcher.h"
#include "lumeno_in.h"

#include "os/log.h"
#include "os/patience.h"

#include <QMetaType>
#include <QThread>
#include <QtGlobal>

#include <clocale>
#include <string>

namespace {

Os::Log::Context& Context()
{
    return LumenoIn::GetLogContext();
}

// Qt sets the process's locale from the environment when it makes the first
// application; the host's is put back.
class KeptLocale {
public:
    KeptLocale()
    {
        if (const char* name = std::setlocale(LC_ALL, nullptr))
            m_name = name;
    }
    KeptLocale(const KeptLocale&) = delete;
    KeptLocale& operator=(const KeptLocale&) = delete;
    ~KeptLocale()
    {
        if (!m_name.empty())
            std::setlocale(LC_ALL, m_name.c_str());
    }

private:
    std::string m_name;
};

// The claim below stands on Qt 5's type registry: a name entered again with
// the same size and flags keeps its entry and the entry's meta-object (with
// other flags Qt 5 ORs them in and replaces the meta-object), and
// unregisterType frees the name for the next entry. Qt 6 has neither call.
static_assert(QT_VERSION_MAJOR == 5, "the Qt application's claim is built on Qt 5's type registry");

// This copy's own, unlike anything of Qt's or another copy's.
const QMetaObject* Mine()
{
    return &LumenoEventDispatcher::staticMetaObject;
}

// Nothing is ever made of the type.
void Destruct(void*) {}
void* Construct(void* where, const void*)
{
    return where;
}

// Looking at the process's Qt application, making one and deleting it is one
// step for every copy of the library in the process: else two copies started
// at once both find none and both make one. A copy holds this key for
// milliseconds (while it looks, makes or deletes), so one that finds it held
// waits its turn, within a bound: a copy that never lets it go (one whose
// threads a fork left behind) does not hang the others.
class ApplicationKey {
public:
    ApplicationKey()
    {
        Os::WaitWithPatience(QtApplicationDetail::kClaimPatience,
                             [this] { return (m_outcome = m_name.Take()) != LumenoRegistryName::Outcome::Another; });
    }
    ApplicationKey(const ApplicationKey&) = delete;
    ApplicationKey& operator=(const ApplicationKey&) = delete;
    ~ApplicationKey() { m_name.Release(); }

    LumenoRegistryName::Outcome Outcome() const { return m_outcome; }

private:
    LumenoRegistryName m_name{QtApplicationDetail::kApplicationClaimName};
    LumenoRegistryName::Outcome m_outcome;
};

} // namespace

LumenoRegistryName::LumenoRegistryName(const char* name) : m_name(name) {}

LumenoRegistryName::Outcome LumenoRegistryName::Take()
{
    const int type = QMetaType::registerNormalizedType(m_name, &Destruct, &Construct, QtApplicationDetail::kClaimSize,
                                                       QtApplicationDetail::kClaimFlags, Mine());
    if (type < QMetaType::User)
        return Outcome::Unavailable;
    if (QMetaType::metaObjectForType(type) != Mine())
        return Outcome::Another;
    m_type = type;
    return Outcome::Mine;
}

void LumenoRegistryName::Release()
{
    if (Held())
        QMetaType::unregisterType(m_type);
    m_type = QMetaType::UnknownType;
}

bool LumenoRegistryName::HeldByAnother() const
{
    const int type = QMetaType::type(m_name.constData());
    return type >= QMetaType::User && QMetaType::metaObjectForType(type) != Mine();
}

LumenoQtApplication::LumenoQtApplication() : m_owner(QtApplicationDetail::kApplicationOwnerName) {}

LumenoQtApplication::~LumenoQtApplication()
{
    Release();
}

bool LumenoQtApplication::Claim()
{
    const ApplicationKey key;
    if (key.Outcome() == LumenoRegistryName::Outcome::Unavailable) {
        OS_LOG(Context(), Os::Log::kError, "The Qt application cannot be claimed; the library does not start");
        return false;
    }
    if (key.Outcome() == LumenoRegistryName::Outcome::Another) {
        OS_LOG(Context(), Os::Log::kError,
               "Another copy of the library has held the Qt application's claim for "
                   << static_cast<unsigned>(QtApplicationDetail::kClaimPatience.count())
                   << " s; the library does not start");
        return false;
    }
    if (QCoreApplication::instance() != nullptr) {
        if (!m_owner.HeldByAnother())
            return true;
        OS_LOG(Context(), Os::Log::kError,
               "The Qt application belongs to another copy of the library; the library does not start");
        return false;
    }
    if (m_owner.Take() != LumenoRegistryName::Outcome::Mine) {
        OS_LOG(Context(), Os::Log::kError, "The Qt application cannot be claimed; the library does not start");
        return false;
    }
    const KeptLocale locale;
    QThread::currentThread()->setEventDispatcher(new LumenoEventDispatcher);
    m_own = std::make_unique<QCoreApplication>(m_argc, m_argv);
    return true;
}

void LumenoQtApplication::Release()
{
    if (!m_own && !m_owner.Held())
        return;
    const ApplicationKey key;
    m_own.reset();
    if (key.Outcome() != LumenoRegistryName::Outcome::Unavailable)
        m_owner.Release();
}

void LumenoMakeQtStatics()
{
    // The type registry, which the claim on the application enters.
    QMetaType::type("LumenoNoBuiltInType");
    // The application's names and paths.
    QCoreApplication::applicationName();
}
