// Report panes shared by the administrator and the regional portals: live monitoring with
// reset and force-finish, results with their CSV and the answer sheet, and the item
// analysis with its distractors.
//
//   var h = openReport(menuId, paneElement, ctx);   // 'monitoring', 'results', 'item-analysis'
//   h.refresh();   // reloads the exam list and the pane's data
//   h.close();     // stops the timer; answers still on their way are dropped
//
// ctx: {user, onLoginEnded, portal}. portal 'cabang' gives the regional portal's texts and
// hides answer keys; officers never get force-finish, the answer sheet or a reset of a
// finished session (the server refuses those to them anyway).
import { openAnalysis } from './analysis.js';
import { openMonitoring } from './monitoring/index.js';
import { openResults } from './results.js';
import { Scope } from './scope.js';

var VIEWS = { monitoring: openMonitoring, results: openResults, 'item-analysis': openAnalysis };

export function openReport(menuId, pane, ctx) {
  var view = VIEWS[menuId];
  if (!view || !pane) return { close: function () {}, refresh: function () {} };
  var scope = new Scope(pane, ctx);
  var handle = view(scope);
  return {
    close: function () {
      scope.close();
    },
    refresh: function () {
      if (!scope.closed) handle.refresh();
    },
  };
}
