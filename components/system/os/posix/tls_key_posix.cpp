/*
 * Wraps one pthread key as a per-thread slot. The constructor creates the key with no destructor
 * and the destructor deletes it. A failed create, delete or set is trapped, so none of them
 * returns an error.
 */
#include "os/tls_key.h"

#include "kivlib/trap.h"

#include <pthread.h>

#include <type_traits>

namespace Os {

// m_index stores the pthread key itself, so the key type must be exactly a 32-bit unsigned int.
static_assert(std::is_same<pthread_key_t, unsigned int>::value && sizeof(pthread_key_t) == sizeof(uint32_t),
              "the slot index must hold a pthread key");

TlsKey::TlsKey()
    : m_index(0)
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        kiv::Trap("Trap: '*pKey == TLS_OUT_OF_INDEXES' is TRUE", __LINE__, KIV_TRAP_FILE);
    m_index = key;
}

TlsKey::~TlsKey()
{
    if (pthread_key_delete(m_index) != 0)
        kiv::Trap("Trap: 'retval == 0' is TRUE", __LINE__, KIV_TRAP_FILE);
}

void* TlsKey::Get() const { return pthread_getspecific(m_index); }

void TlsKey::Set(void* value)
{
    if (pthread_setspecific(m_index, value) != 0)
        kiv::Trap("Trap: 'retval == 0' is TRUE", __LINE__, KIV_TRAP_FILE);
}

} // namespace Os
