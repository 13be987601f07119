#pragma once

#include "models/bucketconfig.h"

class AccountProvider;

// Adds, through the holder, an account with the local server's default keys
// and a bucket configuration of its default bucket; returns the latter (its
// accountId names the account).
BucketConfig addLocalServerAccount(AccountProvider &accounts);
