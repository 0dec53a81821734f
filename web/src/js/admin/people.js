// Staff portal panes (people).
(function (K) {
  'use strict';
  var A = K.admin;
  void A;
})(Kavaro);
