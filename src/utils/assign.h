#pragma once

// Gives member the value and says whether it changed: the start of every
// setter that announces a change only when there is one.
template <typename T> bool assignIfChanged(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}
