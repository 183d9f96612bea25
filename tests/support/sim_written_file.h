// What a simulator writer puts into a fresh file, for comparing writers' output.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

std::string simWrittenFile(const std::function<void(FILE*)>& write);
