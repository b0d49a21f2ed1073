/*
 * Turns the state of automatic sending into one tooltip text and one badge, and hands both to the
 * icon in a single call. The tests form a chain in which the first match wins: a running job, then
 * stops, then waits, then the last sending. A state placed later is therefore hidden by an earlier
 * one that also holds.
 */
#include "app/tray_status.h"

#include "app/message_boxes.h"
#include "app/resources/resource_ids.h"
#include "app/user_date_text.h"
#include "platform/wide_text_win.h"

namespace ruvelta {

TrayStatus::TrayStatus(HWND owner, UINT callbackMessage) : icon_(owner, callbackMessage, IDI_RUVELTA, kApplicationTitle)
{}

void TrayStatus::show(const AutomaticSending& automatic, const std::optional<JobInHand>& job)
{
    std::wstring tip = kApplicationTitle;
    TrayIcon::Badge badge = TrayIcon::Badge::none;
    // Tested before the job, so a job passed in while automatic sending is off leaves no trace on
    // the icon.
    if (!automatic.on()) {
        icon_.show(tip, badge);
        return;
    }
    if (job) {
        badge = TrayIcon::Badge::sending;
        // A long name is cut, not the progress after it: the shell shows 127 characters.
        constexpr std::size_t kLongestName = 80;
        std::wstring file = wide(job->file);
        // A name of 81 characters becomes its first 79 plus the ellipsis, 80 in all.
        if (file.size() > kLongestName)
            file = file.substr(0, kLongestName - 1) + L"…";
        tip +=
            file.empty() ? L" - trabajando" : L" - enviando " + file + L", " + std::to_wstring(job->progress) + L" %";
    } else if (automatic.stoppedByRefusalElsewhere()) {
        // Comes before the general stop so that its own instructions win when both hold.
        badge = TrayIcon::Badge::stopped;
        tip += L" - detenido: el servidor rechazó un envío de otra sesión; revíselo y pulse el botón del envío";
    } else if (automatic.stopped()) {
        badge = TrayIcon::Badge::stopped;
        tip += L" - detenido por un error: reinicie Ruvelta";
    } else if (const std::optional<DeskStanding>& outage = automatic.waitingForServer();
               outage && !automatic.waitingForJobLock()) {
        // A desk that also waits for the job lock skips this branch and can still show a later
        // reason.
        badge = TrayIcon::Badge::waiting;
        tip += L" - sin conexión con el servidor desde las " + wide(outage->since) + L"; nuevo intento a las "
            + wide(outage->nextAt);
    } else if (automatic.waitingForKey()) {
        badge = TrayIcon::Badge::waiting;
        tip += L" - espera la llave de empresa: escríbala en la página Conexión y pulse Guardar";
    } else if (const std::wstring& why = automatic.whyItWaits(); !why.empty()) {
        // The shell shows 127 characters: a long reason is cut.
        constexpr std::size_t kLongestTip = 127;
        tip += L" - espera: " + why;
        // The limit covers the title and the prefix too: 126 characters plus the ellipsis make
        // 127.
        if (tip.size() > kLongestTip)
            tip = tip.substr(0, kLongestTip - 1) + L"…";
    } else if (const std::optional<SYSTEMTIME> sent = automatic.lastSent()) {
        tip += L" - último envío: " + shortDateAndTime(*sent);
    } else {
        tip += L" - envío automático activado";
    }
    icon_.show(tip, badge);
}

}  // namespace ruvelta
