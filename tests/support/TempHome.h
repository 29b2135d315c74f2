/*
 * Saves three environment variables, points them into a uniquely named temp folder while the
 * object lives, then restores them and deletes the folder. The environment belongs to the whole
 * process, so overlapping instances must end in reverse order of construction.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Points HOME and the XDG folders at a throw-away folder so no test touches the
// real user's sounds or trash.
class TempHome
{
  public:
    TempHome()
    {
        root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile(juce::String("kesso-presets-home-") + juce::Uuid().toString());
        root.createDirectory();
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        {
            // Copied into a string before setenv can invalidate the pointer; nullopt keeps an
            // unset variable apart from an empty one.
            const char* v = std::getenv(var);
            saved.push_back({var, v != nullptr ? std::optional<std::string>(v) : std::nullopt});
        }
        setenv("HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", root.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        setenv("XDG_DATA_HOME", root.getChildFile(".local/share").getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        for (const auto& [var, value] : saved)
        {
            if (value)
                setenv(var.c_str(), value->c_str(), 1);
            else
                unsetenv(var.c_str());
        }
        // Writable again throughout first, or read-only folders could block the deletion.
        root.setReadOnly(false, true);
        root.deleteRecursively();
    }

    juce::File root;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
