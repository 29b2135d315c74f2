// The standalone app: the framework's plug-in window and audio settings, with
// the program's own Italian texts, its look, and a plain word when the input
// is muted or there is no audio device at all.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/HostInput.h"
#include "editor/Look.h"
#include "editor/StandaloneTexts.h"
#include "processor/XmlBounds.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace
{
// Without a JACK server the JACK library prints three or four English lines
// for every connection the framework tries while it looks for devices (ten
// lines before the window opens). Its messages come here instead: those that
// only say there is no server become one Italian line, once; any other passes
// on as it was.
void jackMessage(const char* text)
{
    static std::atomic<bool> said{false};
    const bool noServer = text != nullptr && (std::strstr(text, "Cannot connect to server") != nullptr ||
                                              std::strstr(text, "jack server is not running") != nullptr ||
                                              std::strstr(text, "Init not done for -1") != nullptr);
    if (!noServer)
        std::fprintf(stderr, "JACK: %s\n", text != nullptr ? text : "");
    else if (!said.exchange(true))
        std::fprintf(stderr, "%s\n", standalonetexts::jackAbsent);
}

// The framework opens the same library by the same name later and so finds
// these handlers in place; the handle stays open for the app's life.
void routeJackMessages()
{
#if (JUCE_LINUX || JUCE_BSD) && JUCE_JACK
    void* lib = dlopen("libjack.so.0", RTLD_LAZY);
    if (lib == nullptr)
        lib = dlopen("libjack.so", RTLD_LAZY);
    if (lib == nullptr)
        return;
    using SetHandler = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, name)))
            set(jackMessage);
#endif
}

juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

// Renames, anywhere below root, the framework widgets that carry fixed
// English texts (they are not routed through the translation table).
void italianise(juce::Component& root)
{
    for (auto* c : root.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*>(c))
        {
            const auto t = standalonetexts::translate(b->getButtonText());
            if (t != b->getButtonText())
                b->setButtonText(t);
        }
        else if (auto* l = dynamic_cast<juce::Label*>(c))
        {
            const auto t = standalonetexts::translate(l->getText());
            if (t != l->getText())
                l->setText(t, juce::dontSendNotification);
        }
        italianise(*c);
    }
}

// The audio settings: the framework's device selector (its texts come from
// the translation table) and the input mute in Italian.
class SettingsContent : public juce::Component, private juce::Timer
{
  public:
    SettingsContent(juce::StandalonePluginHolder& h, int maxIns, int maxOuts)
        : selector(h.deviceManager, 0, maxIns, 0, maxOuts, false, false, true, false)
    {
        addAndMakeVisible(selector);
        if (h.getProcessorHasPotentialFeedbackLoop())
        {
            mute.setButtonText(utf8(standalonetexts::muteToggle));
            mute.getToggleStateValue().referTo(h.getMuteInputValue());
            addAndMakeVisible(mute);
        }
        setSize(500, 450);
        // The selector rebuilds its choices whenever the device changes.
        localiseChoices(selector);
        startTimer(250);
    }

    void resized() override
    {
        auto r = getLocalBounds().reduced(10);
        if (mute.isVisible())
            mute.setBounds(r.removeFromTop(28).withTrimmedLeft(r.getWidth() / 3));
        selector.setBounds(r);
    }

  private:
    void timerCallback() override { localiseChoices(selector); }
    static void localiseChoices(juce::Component& root)
    {
        for (auto* c : root.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*>(c))
            {
                // Read before: the chosen item is known by its text.
                const int selected = box->getSelectedId();
                bool renamed = false;
                for (int i = 0; i < box->getNumItems(); ++i)
                {
                    const auto t = box->getItemText(i);
                    const auto it = standalonetexts::translateChoice(t);
                    if (it != t)
                    {
                        box->changeItemText(box->getItemId(i), it);
                        renamed = true;
                    }
                }
                // The shown text is the chosen item's, copied when it was chosen.
                if (renamed && selected != 0)
                    box->setSelectedId(selected, juce::dontSendNotification);
            }
            localiseChoices(*c);
        }
    }

    juce::AudioDeviceSelectorComponent selector;
    juce::ToggleButton mute;
};

class Window : public juce::StandaloneFilterWindow
{
  public:
    Window(const juce::String& title, juce::PropertySet* settings)
        : juce::StandaloneFilterWindow(title, juce::Colour(ui::col::ground), settings, false)
    {
        localise();
    }

    // The window's content is rebuilt on a reset, with the framework's English
    // texts again: every build of it goes through here.
    void localise()
    {
        italianise(*this);
        // The banner's settings button opens this app's dialog, not the framework's English one.
        bannerButton.reset();
        if (auto* content = getContentComponent())
            routeSettingsButtons(*content);
    }

    void showAudioSettings()
    {
        auto& h = *pluginHolder;
        if (!standalonetexts::anyAudioDevice(h.deviceManager))
        {
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::NoIcon,
                                                   utf8(standalonetexts::settingsTitle),
                                                   utf8(standalonetexts::noDeviceMessage), "OK", this);
            return;
        }
        auto* p = h.processor.get();
        const int ins = p != nullptr ? juce::jmax(0, p->getMainBusNumInputChannels()) : 2;
        const int outs = p != nullptr ? juce::jmax(0, p->getMainBusNumOutputChannels()) : 2;
        juce::DialogWindow::LaunchOptions o;
        o.content.setOwned(new SettingsContent(h, ins, outs));
        o.dialogTitle = utf8(standalonetexts::settingsTitle);
        o.dialogBackgroundColour = juce::Colour(ui::col::panel);
        o.escapeKeyTriggersCloseButton = true;
        o.useNativeTitleBar = true;
        o.resizable = false;
        o.launchAsync();
    }

  private:
    // The framework's banner button opens the framework's English dialog and
    // cannot be rerouted, so it is hidden under a button of this app that
    // follows its place.
    struct BannerButton : juce::TextButton, juce::ComponentListener
    {
        BannerButton(juce::Button& hidden, std::function<void()> click) : original(&hidden)
        {
            setButtonText(hidden.getButtonText());
            onClick = std::move(click);
            setBounds(hidden.getBounds());
            hidden.addComponentListener(this);
        }
        ~BannerButton() override
        {
            if (original != nullptr)
                original->removeComponentListener(this);
        }
        void componentMovedOrResized(juce::Component& c, bool, bool) override { setBounds(c.getBounds()); }
        juce::Component::SafePointer<juce::Component> original;
    };

    void routeSettingsButtons(juce::Component& root)
    {
        for (auto* c : root.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*>(c);
                b != nullptr && b->isVisible() && dynamic_cast<BannerButton*>(b) == nullptr &&
                b->getButtonText() == standalonetexts::translate("Settings..."))
            {
                b->setVisible(false);
                bannerButton = std::make_unique<BannerButton>(*b, [this] { showAudioSettings(); });
                root.addAndMakeVisible(*bannerButton);
                return;
            }
            routeSettingsButtons(*c);
        }
    }

    std::unique_ptr<BannerButton> bannerButton;

    // The options menu, in Italian and in the program's look.
    void buttonClicked(juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem(1, utf8(standalonetexts::settingsItem));
        m.addSeparator();
        m.addItem(2, "Salva lo stato...");
        m.addItem(3, "Carica uno stato salvato...");
        m.addSeparator();
        m.addItem(4, "Torna allo stato iniziale");
        juce::Component::SafePointer<Window> safe(this);
        m.showMenuAsync(juce::PopupMenu::Options(),
                        [safe](int r)
                        {
                            if (safe == nullptr)
                                return;
                            if (r == 1)
                                safe->showAudioSettings();
                            else if (r == 2)
                                safe->pluginHolder->askUserToSaveState();
                            else if (r == 3)
                                safe->pluginHolder->askUserToLoadState();
                            else if (r == 4)
                            {
                                safe->resetToDefaultState();
                                safe->localise();
                            }
                        });
    }
};

class App : public juce::JUCEApplication
{
  public:
    App()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        setAsideIfUnsafe(options.getDefaultFile());
        properties.setStorageParameters(options);
    }

    // The framework reads the settings file with its file parser, which opens
    // whatever a DOCTYPE names and recurses once per level: a file with a
    // DOCTYPE or nested past our bound is moved aside, kept for the user, and
    // the app starts with fresh settings.
    static void setAsideIfUnsafe(const juce::File& f)
    {
        juce::MemoryBlock content;
        if (!f.existsAsFile() || f.getSize() > (juce::int64) xmlbounds::maxBytes ||
            !f.loadFileAsData(content))
            return;
        const auto scan = xmlbounds::scan(static_cast<const char*>(content.getData()), content.getSize());
        if (scan.verdict == xmlbounds::Scan::Verdict::doctype || scan.deepest > xmlbounds::maxDepth)
            f.moveFileTo(f.withFileExtension(".settings-refused"));
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8(JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted(const juce::String&) override
    {
    }

    void initialise(const juce::String&) override
    {
        routeJackMessages();
        juce::LocalisedStrings::setCurrentMappings(
            new juce::LocalisedStrings(standalonetexts::table(), false));
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        window = std::make_unique<Window>(getApplicationName(), properties.getUserSettings());
        hostinput::problem() = []
        {
            auto* h = juce::StandalonePluginHolder::getInstance();
            if (h == nullptr)
                return juce::String();
            auto* device = h->deviceManager.getCurrentAudioDevice();
            return standalonetexts::inputProblem(
                device != nullptr,
                device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0,
                (bool) h->getMuteInputValue().getValue());
        };
        window->setVisible(true);
    }

    void shutdown() override
    {
        hostinput::problem() = nullptr;
        window = nullptr;
        properties.saveIfNeeded();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::LocalisedStrings::setCurrentMappings(nullptr);
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

  private:
    ui::Look look;
    juce::ApplicationProperties properties;
    std::unique_ptr<Window> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new App();
}
