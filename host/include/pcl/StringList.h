#pragma once
#include <pcl/String.h>
