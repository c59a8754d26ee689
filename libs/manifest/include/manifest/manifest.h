#pragma once

// Everything of the manifest library: records, time text, errors, keys and
// the signature check, canonical JSON, path rules and the two verifiers.

#include "manifest/builtin_key.h"
#include "manifest/canonical.h"
#include "manifest/error.h"
#include "manifest/keys.h"
#include "manifest/launcher.h"
#include "manifest/paths.h"
#include "manifest/reading.h"
#include "manifest/records.h"
#include "manifest/streamed.h"
#include "manifest/time.h"
#include "manifest/verify.h"
