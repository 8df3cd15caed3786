// The macOS side of the VoiceOver module: AppleScript to VoiceOver, the accessibility
// announcement, and the workspace's VoiceOver state. Built with ARC.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <dlfcn.h>

#include <string>

#include "accessibility/voiceover.h"

namespace moravel::voiceover {

namespace {

bool load_frameworks() {
    return dlopen("/System/Library/Frameworks/Foundation.framework/Foundation", RTLD_LAZY) !=
               nullptr &&
           dlopen("/System/Library/Frameworks/AppKit.framework/AppKit", RTLD_LAZY) != nullptr &&
           NSClassFromString(@"NSAppleScript") != nil;
}

// Sent when the script compiles and its run returns a result; an error (-1743: this program
// was never allowed to send Apple Events to VoiceOver) is not.
bool run_script(const std::string& script) {
    @autoreleasepool {
        @try {
            NSString* source = [NSString stringWithUTF8String:script.c_str()];
            if (source == nil) return false;
            NSAppleScript* apple = [[NSAppleScript alloc] initWithSource:source];
            NSDictionary* error = nil;
            if (apple == nil || ![apple compileAndReturnError:&error]) return false;
            NSAppleEventDescriptor* result = [apple executeAndReturnError:&error];
            return result != nil && error == nil;
        } @catch (NSException*) {
            return false;
        }
    }
}

bool announce(const std::string& text, int priority) {
    @autoreleasepool {
        @try {
            NSApplication* application = [NSApplication sharedApplication];
            NSWindow* window = [application keyWindow];
            if (window == nil) window = [application mainWindow];
            if (window == nil) return false;
            NSString* words = [NSString stringWithUTF8String:text.c_str()];
            if (words == nil) return false;
            NSDictionary* info = @{
                NSAccessibilityAnnouncementKey : words,
                NSAccessibilityPriorityKey : @(priority),
            };
            NSAccessibilityPostNotificationWithUserInfo(
                window, NSAccessibilityAnnouncementRequestedNotification, info);
            return true;
        } @catch (NSException*) {
            return false;
        }
    }
}

bool voiceover_enabled() {
    @autoreleasepool {
        NSWorkspace* workspace = [NSWorkspace sharedWorkspace];
        if (![workspace respondsToSelector:@selector(isVoiceOverEnabled)]) return false;
        return [workspace isVoiceOverEnabled];
    }
}

}  // namespace

Bridge platform_bridge() {
    Bridge bridge;
    bridge.load_frameworks = load_frameworks;
    bridge.run_script = run_script;
    bridge.announce = announce;
    bridge.voiceover_enabled = voiceover_enabled;
    return bridge;
}

}  // namespace moravel::voiceover
