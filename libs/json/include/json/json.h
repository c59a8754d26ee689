#pragma once

// Everything of the JSON library: records, codecs, trees and writers.

#include "json/codec.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
