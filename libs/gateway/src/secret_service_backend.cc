// The Secret Service (freedesktop.org) as the Linux credential store, through
// libsecret over the session D-Bus. Entries live in the default collection,
// found by the attributes "service" and "account". Only the D-Bus service is
// ever used: libsecret's file backend is never asked, so a missing service
// fails instead of leaving the token in a file.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "gateway/credential_store.h"
#include "platform/thread.h"

#define SECRET_API_SUBJECT_TO_CHANGE 1
// GLib's type macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <libsecret/secret.h>

namespace gateway {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using CharsPtr = std::unique_ptr<gchar, GFree>;
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

const SecretSchema kSchema = {"org.quennith.launcher.Session",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Cancels each store call's GCancellable once the call outlives its bound.
// libsecret's own D-Bus time-out is ~25 s, and its _sync calls run a main
// loop of their own that a time-out source of ours cannot reach. One
// thread, started with the backend and ended with it, watches every call,
// so a call (a sign-out on the main thread among them) never waits for a
// thread to start.
class CallWatch {
 public:
  CallWatch()
      : thread_(platform::spawn_thread("secret watch", platform::kJobThreadStackBytes,
                                       [this] { run(); })) {}
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;
  ~CallWatch() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // Watches `cancellable` until end() with the number given.
  std::uint64_t begin(GCancellable* cancellable, std::chrono::milliseconds limit) {
    std::uint64_t number = 0;
    {
      std::lock_guard lock(mutex_);
      number = ++last_;
      calls_.emplace(number, Call{std::chrono::steady_clock::now() + limit,
                                  G_CANCELLABLE(g_object_ref(cancellable))});
    }
    wake_.notify_one();
    return number;
  }

  void end(std::uint64_t number) {
    GCancellable* cancellable = nullptr;
    {
      std::lock_guard lock(mutex_);
      const auto found = calls_.find(number);
      if (found == calls_.end()) return;
      cancellable = found->second.cancellable;
      calls_.erase(found);
    }
    g_object_unref(cancellable);
  }

 private:
  struct Call {
    std::chrono::steady_clock::time_point deadline;
    GCancellable* cancellable;  // one reference of the watch's own
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (calls_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      auto due = calls_.end();
      auto earliest = std::chrono::steady_clock::time_point::max();
      for (auto it = calls_.begin(); it != calls_.end(); ++it) {
        if (it->second.deadline <= now) {
          due = it;
          break;
        }
        earliest = std::min(earliest, it->second.deadline);
      }
      if (due == calls_.end()) {
        wake_.wait_until(lock, earliest);
        continue;
      }
      // Cancelled outside the lock: GIO runs its handlers right here, and
      // the call that ends meanwhile must not wait for them.
      GCancellable* cancellable = due->second.cancellable;
      calls_.erase(due);
      lock.unlock();
      g_cancellable_cancel(cancellable);
      g_object_unref(cancellable);
      lock.lock();
    }
    for (auto& [number, call] : calls_) g_object_unref(call.cancellable);
    calls_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Call> calls_;
  std::uint64_t last_ = 0;
  bool stopping_ = false;
  platform::Thread thread_;  // last: it starts once the rest is there
};

// One GCancellable per store operation, watched for its bound.
class CallBound {
 public:
  CallBound(CallWatch& watch, std::chrono::milliseconds limit)
      : watch_(watch),
        cancellable_(g_cancellable_new()),
        number_(watch.begin(cancellable_, limit)) {}

  CallBound(const CallBound&) = delete;
  CallBound& operator=(const CallBound&) = delete;

  ~CallBound() {
    watch_.end(number_);
    g_object_unref(cancellable_);
  }

  GCancellable* get() const { return cancellable_; }

 private:
  CallWatch& watch_;
  GCancellable* cancellable_;
  std::uint64_t number_;
};

class SecretServiceBackend final : public CredentialBackend {
 public:
  explicit SecretServiceBackend(std::chrono::milliseconds bound) : bound_(bound) {}

  base::Result<std::optional<std::string>, StoreError> read(const CredentialName& name) override {
    CallBound call(watch_, bound_);
    const char* action = "reading the session from the Secret Service";
    auto service = TRY(open_service(call, action));
    auto collection = TRY(default_collection_path(service.get(), call, action));
    if (!collection) return std::optional<std::string>();
    TRY_VOID(refuse_locked(service.get(), collection.get(), call, action));
    auto path = TRY(find_item(service.get(), collection.get(), name, call, action));
    if (!path) return std::optional<std::string>();

    GError* raw = nullptr;
    ValuePtr value(
        secret_service_get_secret_for_dbus_path_sync(service.get(), path.get(), call.get(), &raw));
    if (raw) return base::fail(failure(action, ErrorPtr(raw)));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
  }

  StoreResult write(const CredentialName& name, std::string_view secret) override {
    CallBound call(watch_, bound_);
    const char* action = "keeping the session in the Secret Service";
    auto service = TRY(open_service(call, action));
    auto collection_path = TRY(default_collection_path(service.get(), call, action));
    if (!collection_path)
      return base::fail(StoreError{std::string(action) + ": no default keyring"});
    TRY_VOID(refuse_locked(service.get(), collection_path.get(), call, action));

    GError* raw = nullptr;
    CollectionPtr collection(secret_collection_new_for_dbus_path_sync(
        service.get(), collection_path.get(), SECRET_COLLECTION_NONE, call.get(), &raw));
    if (raw) return base::fail(failure(action, ErrorPtr(raw)));

    const std::string secret_text(secret);
    ValuePtr value(secret_value_new(secret_text.data(), static_cast<gssize>(secret_text.size()),
                                    "text/plain"));
    const std::string label = name.target_name();
    AttributesPtr attributes = attributes_of(name);
    ItemPtr item(secret_item_create_sync(collection.get(), &kSchema, attributes.get(),
                                         label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE,
                                         call.get(), &raw));
    if (raw) return base::fail(failure(action, ErrorPtr(raw)));
    return {};
  }

  StoreResult erase(const CredentialName& name) override {
    CallBound call(watch_, bound_);
    const char* action = "removing the session from the Secret Service";
    auto service = TRY(open_service(call, action));
    auto collection = TRY(default_collection_path(service.get(), call, action));
    if (!collection) return {};
    TRY_VOID(refuse_locked(service.get(), collection.get(), call, action));
    // Every matching entry goes, should an older writer have left two.
    for (;;) {
      auto path = TRY(find_item(service.get(), collection.get(), name, call, action));
      if (!path) return {};
      GError* raw = nullptr;
      secret_service_delete_item_dbus_path_sync(service.get(), path.get(), call.get(), &raw);
      if (raw) return base::fail(failure(action, ErrorPtr(raw)));
    }
  }

 private:
  StoreError failure(const char* action, ErrorPtr error) const {
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      return StoreError{std::string(action) + ": no answer within " +
                        std::to_string(bound_.count()) + " ms"};
    }
    return StoreError{std::string(action) + ": " + error->message};
  }

  static AttributesPtr attributes_of(const CredentialName& name) {
    return AttributesPtr(secret_attributes_build(&kSchema, "service", name.service.c_str(),
                                                 "account", name.account.c_str(), nullptr));
  }

  base::Result<ServicePtr, StoreError> open_service(const CallBound& call, const char* action) {
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, call.get(), &raw));
    if (raw) return base::fail(failure(action, ErrorPtr(raw)));
    if (!service) return base::fail(StoreError{std::string(action) + ": no Secret Service"});
    return service;
  }

  // The D-Bus path of the default collection, or none when there is none.
  base::Result<CharsPtr, StoreError> default_collection_path(SecretService* service,
                                                             const CallBound& call,
                                                             const char* action) const {
    GError* raw = nullptr;
    CharsPtr path(secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT,
                                                           call.get(), &raw));
    if (raw) return base::fail(failure(action, ErrorPtr(raw)));
    if (path && std::string_view(path.get()) == "/") path.reset();
    return path;
  }

  // A locked collection answers every search with nothing, exactly like an
  // empty one; reading that as "signed out" would lose the session, so the
  // lock state is asked for first, straight from the service.
  StoreResult refuse_locked(SecretService* service, const gchar* collection_path,
                            const CallBound& call, const char* action) const {
    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
        g_dbus_proxy_get_name(G_DBUS_PROXY(service)), collection_path,
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, call.get(), &raw));
    if (raw) return base::fail(failure(action, ErrorPtr(raw)));
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    VariantPtr locked(boxed);
    if (!g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN)) {
      return base::fail(StoreError{std::string(action) + ": the keyring's lock state is unclear"});
    }
    if (g_variant_get_boolean(locked.get())) {
      return base::fail(StoreError{std::string(action) + ": the keyring is locked"});
    }
    return {};
  }

  // The D-Bus path of the first unlocked entry of `name` inside the
  // collection, or none.
  base::Result<CharsPtr, StoreError> find_item(SecretService* service, const gchar* collection_path,
                                               const CredentialName& name, const CallBound& call,
                                               const char* action) const {
    AttributesPtr attributes = attributes_of(name);
    gchar** unlocked_raw = nullptr;
    gchar** locked_raw = nullptr;
    GError* raw = nullptr;
    secret_service_search_for_dbus_paths_sync(service, &kSchema, attributes.get(), call.get(),
                                              &unlocked_raw, &locked_raw, &raw);
    StrvPtr unlocked(unlocked_raw);
    StrvPtr locked(locked_raw);
    if (raw) return base::fail(failure(action, ErrorPtr(raw)));
    const std::string prefix = std::string(collection_path) + "/";
    for (gchar** p = unlocked.get(); p && *p; ++p) {
      if (std::string_view(*p).starts_with(prefix)) return CharsPtr(g_strdup(*p));
    }
    for (gchar** p = locked.get(); p && *p; ++p) {
      if (std::string_view(*p).starts_with(prefix)) {
        return base::fail(StoreError{std::string(action) + ": the entry is locked"});
      }
    }
    return CharsPtr();
  }

  std::chrono::milliseconds bound_;
  CallWatch watch_;
};

}  // namespace

std::unique_ptr<CredentialBackend> platform_credential_backend(
    std::chrono::milliseconds call_bound) {
  return std::make_unique<SecretServiceBackend>(call_bound);
}

}  // namespace gateway

#pragma GCC diagnostic pop
