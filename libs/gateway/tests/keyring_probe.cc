/*
 * Reaches the keyring through libsecret directly, with blocking calls, so that what a test sees or
 * changes does not depend on CredentialStore. Trouble is reported as a gtest failure in the
 * running test.
 */
#include "keyring_probe.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <libsecret/secret.h>

namespace gateway::test {

std::vector<std::string> entry_labels(const std::string& service, const std::string& account) {
  std::vector<std::string> labels;
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return labels;
  }
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  // The table has no free functions and only borrows these strings, which outlive it.
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  // Without SECRET_SEARCH_ALL the search would return the first match alone, and a duplicate entry
  // would go unnoticed. On failure items is null, so the loop below does nothing.
  GList* items =
      secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  for (GList* l = items; l; l = l->next) {
    gchar* label = secret_item_get_label(SECRET_ITEM(l->data));
    labels.emplace_back(label ? label : "");
    g_free(label);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(secrets);
  return labels;
}

void lock_default_collection() {
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  // The message is evaluated only when the check fails, so a null error is not dereferenced. A
  // failure returns from this function, not from the test that called it.
  ASSERT_EQ(error, nullptr) << error->message;
  SecretCollection* collection = secret_collection_for_alias_sync(
      secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(secrets, objects, nullptr, nullptr, &error);
  // Frees the list node only; the collection is released below.
  g_list_free(objects);
  ASSERT_EQ(error, nullptr) << error->message;
  g_object_unref(collection);
  g_object_unref(secrets);
}

}  // namespace gateway::test

#pragma GCC diagnostic pop
