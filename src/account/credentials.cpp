/*
 * Keeps refresh tokens in the desktop keyring through libsecret, one entry per subject. Every
 * operation first gets the process-wide Secret Service connection. If making it failed, the
 * remembered failure text becomes a Credentials error and the keyring is not touched. Entries are
 * matched by a schema of two string attributes: a fixed service name and the subject as the
 * account. Each GError is freed and turned into a Credentials error.
 */
#include "account/credentials.hpp"

#include <libsecret/secret.h>

#include <mutex>

namespace kr::account {
namespace {

// Static, so the pointer handed to every libsecret call stays valid for the whole run; the
// attribute list ends at the entry with a null name.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = {"com.halvercot.korvane.RefreshToken",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Copies the message and then frees the GError; a null error still yields a Credentials error,
// with a generic text.
AccountError store_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown failure";
  if (error) g_error_free(error);
  return account_error(AccountError::Kind::Credentials, text);
}

// The one connection of the run, or why it could not be made; made at most once, also when
// two threads ask together.
struct Connection {
  SecretService* service = nullptr;
  std::string failure;
};

const Connection& connection() {
  static Connection made;
  static std::once_flag once;
  std::call_once(once, [] {
    GError* error = nullptr;
    made.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!made.service) {
      made.failure = error && error->message ? error->message : "no Secret Service";
      if (error) g_error_free(error);
    }
  });
  return made;
}

// The entry's attributes; released at the end.
struct Attributes {
  // `account` is declared, and so built, before `table`, which stores its c_str pointer rather
  // than a copy; the table was made without free functions, so unref releases neither keys nor
  // values.
  explicit Attributes(std::string_view subject) : account(subject) {
    table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(kKeyringService));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  std::string account;
  GHashTable* table;
};

template <class Operation>
auto with_service(Operation operation) -> decltype(operation(nullptr)) {
  const auto& made = connection();
  // A failed connection ends every operation here, with the same text each time.
  if (!made.service) return account_error(AccountError::Kind::Credentials, made.failure);
  return operation(made.service);
}

}  // namespace

AccountResult<void> KeyringStore::store_refresh_token(std::string_view subject,
                                                      std::string_view token) {
  return with_service([&](SecretService* service) -> AccountResult<void> {
    Attributes attributes(subject);
    std::string secret_text(token);
    // Length -1 tells libsecret the text is NUL-terminated; the value is released right after the
    // store call, whether it succeeded or not.
    SecretValue* value = secret_value_new(secret_text.c_str(), -1, "text/plain");
    std::string label = "Korvane refresh token for " + attributes.account;
    GError* error = nullptr;
    gboolean stored =
        secret_service_store_sync(service, entry_schema(), attributes.table,
                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!stored) return store_error(error);
    return {};
  });
}

AccountResult<std::optional<std::string>> KeyringStore::load_refresh_token(
    std::string_view subject) {
  return with_service([&](SecretService* service) -> AccountResult<std::optional<std::string>> {
    Attributes attributes(subject);
    GError* error = nullptr;
    SecretValue* value =
        secret_service_lookup_sync(service, entry_schema(), attributes.table, nullptr, &error);
    // An error takes precedence; a null value without one means the subject has no entry.
    if (error) return store_error(error);
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes are copied before the value is released, since `bytes` points into it.
    std::string token(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(token));
  });
}

AccountResult<void> KeyringStore::delete_refresh_token(std::string_view subject) {
  return with_service([&](SecretService* service) -> AccountResult<void> {
    Attributes attributes(subject);
    GError* error = nullptr;
    // False without an error means there was nothing to delete.
    secret_service_clear_sync(service, entry_schema(), attributes.table, nullptr, &error);
    if (error) return store_error(error);
    return {};
  });
}

}  // namespace kr::account
