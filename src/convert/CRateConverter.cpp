#include "convert/CRateConverter.h"
