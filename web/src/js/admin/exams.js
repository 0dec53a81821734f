// Staff portal panes (exams).
(function (K) {
  'use strict';
  var A = K.admin;
  void A;
})(Kavaro);
